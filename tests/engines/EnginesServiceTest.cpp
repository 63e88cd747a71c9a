// The engine clients against the real lindora-engines, started as a child
// process on free ports of 127.0.0.1 (HTTP, and HTTPS with a certificate made
// here that the clients verify), with a small glossary and the same credentials
// on both ends. The stand-ins check every request as the services document it,
// so a request they accept is one the service would accept.
#include "EngineTestSupport.h"
#include "ServiceProcessSupport.h"
#include "engines/BaiduClient.h"
#include "engines/EngineDispatcher.h"
#include "engines/IflytekClient.h"
#include "engines/TencentClient.h"
#include "engines/YoudaoApiClient.h"
#include "engines/YoudaoWebClient.h"
#include "support/HttpRequest.h"
#include "testsupport/SelfSignedCertificate.h"
#include "testsupport/TempDir.h"
#include "testsupport/TermsDatabase.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <thread>

namespace lindora {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

// Test-only credentials, known to nothing but this test's stand-ins.
constexpr const char* kConfig = "[youdao]\n"
                                "app_key = 0123456789abcdef\n"
                                "app_secret = TestYoudaoSecretForTestsOnly0000\n"
                                "[iflytek]\n"
                                "app_id = 0a1b2c3d\n"
                                "api_key = 00112233445566778899aabbccddeeff\n"
                                "api_secret = TestIflytekSecretForTestsOnly+/=\n"
                                "[tencent]\n"
                                "secret_id = AKIDTestTencentSecretIdForTestsOnly0\n"
                                "secret_key = TestTencentFirstKeyForTestsOnly0\n"
                                "retry_secret_id = AKIDTestTencentRetryIdForTestsOnly00\n"
                                "retry_secret_key = TestTencentRetryKeyForTestsOnly0\n"
                                "[baidu]\n"
                                "app_id = 20240000000000001\n"
                                "secret_key = TestBaiduKeyForTests\n";

// One service process, its certificate and its working directory are shared by every test in the
// suite through the static members. Each test gets a new fixture, so settings, sink and random
// start fresh for each test. Tests learn which requests reached the service only by reading the
// process's log lines.
class EnginesServiceTest : public ::testing::Test {
protected:
    // The statics are heap objects created here and freed in TearDownTestSuite, so they outlive
    // every single test. A failed ASSERT returns from this function early and leaves the later
    // statics null or zero; SetUp checks s_service for that case.
    static void SetUpTestSuite()
    {
        s_dir = new test::TempDir();
        s_certificate = new test::SelfSignedCertificate();
        const std::string database = s_dir->file("terms.sqlite");
        // WriteTermsDatabase gives an empty string on success. The two rows, apple and good
        // morning, are the only segments the tests below translate.
        ASSERT_EQ(test::WriteTermsDatabase(database,
                                           "INSERT INTO 词汇表 (单词, 词义, 语种, 类别, 地域) VALUES "
                                           "('apple', '苹果', '英语', '通用', '中国大陆'), "
                                           "('good morning', '早上好', '英语', '通用', '中国大陆');"),
                  "");
        const std::string config = s_dir->write("lindora.ini", kConfig);
        // Both ports are given as 0 so the system picks free ones; the ports actually chosen are
        // read back from the log below.
        s_service = new test::ServiceProcess(
            LINDORA_ENGINES_PROGRAM,
            {"--port", "0", "--tls-port", "0", "--tls-cert", s_certificate->pemPath.string(), "--tls-key",
             s_certificate->keyPemPath.string(), "--config", config, "--database", database});
        // A result of 0 or less means the process never reported that it was listening.
        s_port = s_service->waitUntilListening();
        ASSERT_GT(s_port, 0) << "the stand-ins did not start";
        // The HTTPS port is announced in a log line of its own, so the scan below waits until one
        // line containing "(https)" has arrived.
        ASSERT_TRUE(s_service->waitForLogLines("(https)", 1));
        // Group 1 holds the digits of the port: a line "listening on host:43121 (https)" gives
        // 43121. The loop keeps the last line that matches.
        static const std::regex https("listening on [^ ]*:([0-9]+) \\(https\\)");
        for (const std::string& line : s_service->logLines()) {
            std::smatch match;
            if (std::regex_search(line, match, https)) {
                s_tlsPort = std::stoi(match[1].str());
            }
        }
        ASSERT_GT(s_tlsPort, 0);
    }
    // The statics are freed in the reverse order of their creation.
    static void TearDownTestSuite()
    {
        delete s_service;
        delete s_certificate;
        delete s_dir;
    }

    void SetUp() override
    {
        ASSERT_NE(s_service, nullptr);
        // The self-signed certificate becomes the CA bundle, so the HTTPS clients verify the
        // service's certificate. TearDown clears it again so no later test inherits it.
        SetHttpCaBundle(s_certificate->pemPath.string());
        const std::string http = "http://127.0.0.1:" + std::to_string(s_port);
        const std::string https = "https://127.0.0.1:" + std::to_string(s_tlsPort);
        // Base addresses: the clients add each service's path.
        settings.youdaoWebUrl = https;
        settings.youdaoApiUrl = http;
        settings.youdaoAppKey = "0123456789abcdef";
        settings.youdaoAppSecret = "TestYoudaoSecretForTestsOnly0000";
        settings.iflytekUrl = http;
        settings.iflytekAppId = "0a1b2c3d";
        settings.iflytekApiKey = "00112233445566778899aabbccddeeff";
        settings.iflytekApiSecret = "TestIflytekSecretForTestsOnly+/=";
        settings.tencentUrl = https;
        settings.tencentSecretId = "AKIDTestTencentSecretIdForTestsOnly0";
        settings.tencentSecretKey = "TestTencentFirstKeyForTestsOnly0";
        settings.tencentRetrySecretId = "AKIDTestTencentRetryIdForTestsOnly00";
        settings.tencentRetrySecretKey = "TestTencentRetryKeyForTestsOnly0";
        settings.baiduUrl = http;
        settings.baiduAppId = "20240000000000001";
        settings.baiduSecretKey = "TestBaiduKeyForTests";
        translator = std::make_unique<BaiduTranslator>(settings, random);
        translator->load("");
        languages.setSource("英语");
        languages.setTarget("中文");
        // The log is shared by the whole suite, so the number of request lines logged before this
        // test is remembered; callsOfThisTest skips that many.
        m_firstCall = calls().size();
    }
    void TearDown() override { SetHttpCaBundle(""); }

    // Each request the stand-ins have logged, as "service (outcome)".
    static Calls calls()
    {
        // Matches a line ending in a service name and a parenthesised outcome: "... tencent (ok)"
        // gives "tencent (ok)".
        static const std::regex request(" (youdao-api|youdao-web|iflytek|tencent|baidu) \\((.*)\\)$");
        Calls found;
        for (const std::string& line : s_service->logLines()) {
            std::smatch match;
            if (std::regex_search(line, match, request)) {
                found.push_back(match[1].str() + " (" + match[2].str() + ")");
            }
        }
        return found;
    }
    // The requests of this test, once the stand-ins have logged `count` of them,
    // sorted: a request is logged after its reply has gone, so the lines of two
    // requests in a row may come in either order.
    Calls callsOfThisTest(std::size_t count)
    {
        // A request's line is logged once its reply is on its way: wait for it.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // Polls every 10 ms until this test's count is reached or 5 s pass. On a timeout it
        // returns what it has, so the caller's EXPECT shows the shortfall.
        Calls all = calls();
        while (all.size() < m_firstCall + count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            all = calls();
        }
        // The min keeps the start offset from passing end() if the log holds fewer lines than
        // m_firstCall.
        Calls mine(all.begin() + static_cast<std::ptrdiff_t>(std::min(m_firstCall, all.size())), all.end());
        // Because of this sort, the expected lists in the tests are written in alphabetical order,
        // for example "baidu" before "tencent".
        std::sort(mine.begin(), mine.end());
        return mine;
    }

    // Each call replaces the previous context, so the returned reference stays usable only until
    // the next call. The clients below are temporaries and use it within one statement. Every
    // context writes to the same sink, so one test's lines accumulate in sink.text().
    EngineContext& context(const std::string& segment, EngineClock& clock)
    {
        m_context = std::make_unique<EngineContext>(settings, *translator, languages, random, clock, sink);
        m_context->setSegment(segment, true);
        return *m_context;
    }

    static test::TempDir* s_dir;
    static test::SelfSignedCertificate* s_certificate;
    static test::ServiceProcess* s_service;
    static int s_port;
    static int s_tlsPort;

    EngineSettings settings;
    test::ScriptedRandom random;
    SystemEngineClock realClock;
    test::FrozenClock staleClock; // 2019: far outside every service's clock skew
    std::unique_ptr<BaiduTranslator> translator;
    LanguageSelection languages;
    test::RecordingSink sink;

private:
    std::size_t m_firstCall = 0;
    std::unique_ptr<EngineContext> m_context;
};

test::TempDir* EnginesServiceTest::s_dir = nullptr;
test::SelfSignedCertificate* EnginesServiceTest::s_certificate = nullptr;
test::ServiceProcess* EnginesServiceTest::s_service = nullptr;
int EnginesServiceTest::s_port = 0;
int EnginesServiceTest::s_tlsPort = 0;

TEST_F(EnginesServiceTest, EveryClientIsAcceptedAndWritesTheTranslation)
{
    // "苹果" is two UTF-8 characters of three bytes each, so the first 6 bytes are compared. The
    // segment is "apple" followed by an URL-encoded CR LF.
    EXPECT_EQ(YoudaoWebClient(context("apple%0D%0A", realClock)).translate().substr(0, 6), "苹果");
    YoudaoApiClient(context("apple%0D%0A", realClock)).translateSegment();
    IflytekClient(context("apple%0D%0A", realClock)).translateSegment();
    TencentClient(context("apple%0D%0A", realClock)).translateSegment();
    BaiduClient(context("apple%0D%0A", realClock)).translateSegment();
    // Five clients each make one accepted request; the list is sorted, so it says nothing about
    // the order in which the requests were made.
    EXPECT_EQ(callsOfThisTest(5),
              (Calls{"baidu (ok)", "iflytek (ok)", "tencent (ok)", "youdao-api (ok)", "youdao-web (ok)"}));
    // Four lines, not five: the web client's translation is returned by translate() above, and the
    // four clients called through translateSegment write one labelled line each.
    const std::string line = "    随机接口1：苹果\r\n";
    EXPECT_EQ(sink.text(), line + line + line + line);
}

TEST_F(EnginesServiceTest, TencentRetriesWithTheRetryKeyAfterARefusal)
{
    // The first key is wrong, so the first request is refused with SignatureFailure. The client
    // then signs again with the retry key and that second request succeeds.
    settings.tencentSecretKey = "NotTheKeyTheServiceKnows00000000";
    TencentClient(context("good%20morning%0D%0A", realClock)).translateSegment();
    EXPECT_EQ(callsOfThisTest(2), (Calls{"tencent (AuthFailure.SignatureFailure)", "tencent (ok)"}));
    EXPECT_EQ(sink.text(), "    随机接口1：早上好\r\n");
}

TEST_F(EnginesServiceTest, TencentWithAStaleClockGivesUpAfterTwentyRetriesAndBaiduTranslates)
{
    // With the stale clock every signature is expired. Twenty-one Tencent requests, the first plus
    // twenty retries, are refused, and then a Baidu request translates. After sorting, "baidu"
    // comes before "tencent", hence the insert at the front.
    TencentClient(context("apple%0D%0A", staleClock)).translateSegment();
    Calls expected(21, "tencent (AuthFailure.SignatureExpire)");
    expected.insert(expected.begin(), "baidu (ok)");
    EXPECT_EQ(callsOfThisTest(22), expected);
    EXPECT_EQ(sink.text(), "    随机接口1：苹果\r\n");
}

TEST_F(EnginesServiceTest, RefusedYoudaoAndIflytekRequestsFallBackToTheWebDemo)
{
    // Youdao's refusal is errorCode 202. One translateSegment call produces three requests; they
    // are sorted, so their true order is not checked here.
    settings.youdaoAppSecret = "NotTheSecretTheServiceKnows00000";
    // iFlytek's date is from 2019: its gateway refuses it.
    YoudaoApiClient(context("apple%0D%0A", staleClock)).translateSegment();
    const Calls made = callsOfThisTest(3);
    ASSERT_EQ(made.size(), 3u);
    // Only the start "403" is pinned; the rest of iFlytek's outcome text is not compared.
    EXPECT_TRUE(made[0].starts_with("iflytek (403")) << made[0];
    EXPECT_EQ(made[1], "youdao-api (errorCode 202)");
    EXPECT_EQ(made[2], "youdao-web (ok)");
    EXPECT_EQ(sink.text(), "    随机接口1：苹果\r\n");
}

TEST_F(EnginesServiceTest, ABaiduRefusalWritesTheServicesErrorLines)
{
    // Baidu is given a wrong key and is called directly: one refused request, and no other engine
    // is tried.
    settings.baiduSecretKey = "NorFevDimJsxEefmqpe8";
    BaiduClient(context("apple%0D%0A", realClock)).translateSegment();
    EXPECT_EQ(callsOfThisTest(1), (Calls{"baidu (error_code 54001)"}));
    EXPECT_TRUE(sink.text().starts_with("错误代码: 54001\r\n错误信息: ")) << sink.text();
    // The error text written to the sink does not end in CR LF.
    EXPECT_FALSE(sink.text().ends_with("\r\n"));
}

TEST_F(EnginesServiceTest, AWholeJobTranslatesEveryParagraphWithoutAnError)
{
    // Real random draws choose the engines, so the assertions below hold whichever engines the
    // draws pick.
    SystemRandom drawn;
    EngineContext job(settings, *translator, languages, drawn, realClock, sink);
    std::u16string text;
    // The text holds eight non-empty paragraphs with blank lines between some of them; the count
    // of labelled lines at 246 shows that blank lines produce no line.
    for (int i = 0; i < 8; ++i) {
        text += i % 2 == 0 ? u"apple\r\n\r\n" : u"Good morning\r\n";
    }
    EngineDispatcher(job).run(text);
    const std::string written = sink.text();
    EXPECT_EQ(written.find("错误代码"), std::string::npos) << written;
    EXPECT_TRUE(written.ends_with(EngineDispatcher::kCompletionLine));
    std::size_t lines = 0;
    // Each "随机接口" label found moves the search one byte past its start, so every label is counted
    // once.
    for (auto at = written.find("随机接口"); at != std::string::npos; at = written.find("随机接口", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 8u) << written;
    // The whole job reports that it finished exactly once.
    EXPECT_EQ(sink.finishedCount(), 1);
}

} // namespace
} // namespace lindora
