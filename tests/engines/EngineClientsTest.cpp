// Each engine client against a recording server on 127.0.0.1: the exact
// requests, the result lines and their labels, the fallbacks and error lines.
#include "EngineTestSupport.h"
#include "engines/BaiduClient.h"
#include "engines/EngineHttpExchange.h"
#include "engines/IflytekClient.h"
#include "engines/TencentClient.h"
#include "engines/YoudaoApiClient.h"
#include "engines/YoudaoWebClient.h"
#include "support/Digest.h"
#include "support/Encoding.h"
#include "support/Guarded.h"
#include "support/HttpRequest.h"
#include "testsupport/RawHttpRecorder.h"
#include "testsupport/SelfSignedCertificate.h"

#include <algorithm>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace lindora {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::FormField;
using test::FormFields;
using test::RawHttpRecorder;
using Lines = std::vector<std::string>;

// A raw HTTP reply with a JSON body.
std::string rawJson(const std::string& body)
{
    // Content-Length is the byte count of the body, and Connection: close tells the client that
    // the server closes after this one reply.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// A port on 127.0.0.1 where nothing listens any more.
int closedPort()
{
    // The server exists only in this function; once it is destroyed on return nothing listens on
    // that port, so a request there fails to connect.
    test::RecordingHttpServer gone;
    return gone.port();
}

bool hasLine(const Lines& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// server, settings, sink, random, clock, translator, languages, stopSource, contextFor,
// requestsTo, paths and choose are not declared here; they come from test::EngineFixture.
class EngineClientsTest : public ::testing::Test, public test::EngineFixture {
protected:
    // The body is moved into the handler's capture so it outlives this call. A later call for the
    // same path replaces the reply for the requests that follow, which the Baidu error-line test
    // relies on.
    void answer(const std::string& path, std::string body, int status = 200)
    {
        server.on(path, [body = std::move(body), status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/json");
        });
    }
};

// ---- Youdao web demo ----

TEST_F(EngineClientsTest, YoudaoWebPostsTheEncodedTextAndReturnsTheFirstTranslation)
{
    // Two translations are served, but only the first comes back from translate().
    answer(test::kYoudaoWebPath, R"({"translation":["a","b"],"errorCode":"0"})");
    EXPECT_EQ(YoudaoWebClient(contextFor("Hi%2C%20you!%0D%0A")).translate(), "a");

    const auto requests = requestsTo(test::kYoudaoWebPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // The segment goes into q exactly as given, already percent-encoded, followed by the language
    // codes.
    EXPECT_EQ(requests[0].body, "q=Hi%2C%20you!%0D%0A&from=en&to=zh");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].header("Referer"), server.url(test::kYoudaoWebPath));
    EXPECT_EQ(requests[0].header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
    EXPECT_EQ(requests[0].header("Accept-Language"), "zh-cn");
    // The web demo's caller writes the line.
    EXPECT_EQ(sink->text(), "");
}

TEST_F(EngineClientsTest, TheEnginesReceiveTheUsersUnicodeText)
{
    // Hangul, an emoji outside the Basic Multilingual Plane (a surrogate pair in UTF-16), the euro
    // sign and CRLF are encoded from the UTF-16 text; the recording server answers with the text
    // wrapped in <译:…>.
    const std::u16string text = u"한국어 😀 €\r\n";
    EXPECT_EQ(YoudaoWebClient(contextFor(UriComponentEncode(std::u16string_view(text)))).translate(),
              "<译:한국어 😀 €>");
    // Decoding the q field gives back every original character, the line break included.
    EXPECT_EQ(FormField(requestsTo(test::kYoudaoWebPath).at(0).body, "q"), "한국어 😀 €\r\n");
}

TEST_F(EngineClientsTest, YoudaoWebGivesTheEmptyTextForEveryFailure)
{
    // Four kinds of failure: an error code, a reply that is not JSON, HTTP 502 with an empty body,
    // and an empty translation array. An unreachable host is added after the loop.
    const std::pair<int, std::string> replies[] = {{200, R"({"errorCode":"50"})"},
                                                   {200, "<html>busy</html>"},
                                                   {502, ""},
                                                   {200, R"({"translation":[]})"}};
    for (const auto& [status, body] : replies) {
        answer(test::kYoudaoWebPath, body, status);
        EXPECT_EQ(YoudaoWebClient(contextFor("Hi%0D%0A")).translate(), "") << body;
    }
    settings.youdaoWebUrl = "http://127.0.0.1:" + std::to_string(closedPort()) + "/trans";
    EXPECT_EQ(YoudaoWebClient(contextFor("Hi%0D%0A")).translate(), "");
}

// ---- Youdao open API ----

TEST_F(EngineClientsTest, YoudaoApiSendsEveryLetterEscapedAndSignsThePlainText)
{
    // The first scripted draw becomes the label number, which is why the line reads 随机接口3.
    random.script({3});
    answer(test::kYoudaoApiPath,
           R"({"errorCode":"0","query":"Hi","translation":["a","b\nc"],"l":"en2zh-CHS"})");
    YoudaoApiClient(contextFor("Hi%0D%0A")).translateSegment();

    const auto requests = requestsTo(test::kYoudaoApiPath);
    ASSERT_EQ(requests.size(), 1u);
    // The open API is asked with GET, and every ASCII letter of the text is escaped, H as %48 and
    // i as %69.
    EXPECT_EQ(requests[0].method, "GET");
    // MD5 of 0123456789abcdef, "Hi\r\n", 1562744143000 and the secret, upper case.
    EXPECT_EQ(requests[0].query, "q=%48%69%0D%0A&from=en&to=zh-CHS&appKey=0123456789abcdef&salt=1562744143000"
                                 "&sign=04792F9A85C20C48087035359464C66E");
    // Two strings joined by a comma, an escaped line break opening an indented line.
    EXPECT_EQ(sink->text(), "    随机接口3：a,b\r\n    c\r\n");
}

TEST_F(EngineClientsTest, YoudaoApiSendsTheUtf8BytesOfChineseAndSignsThoseBytes)
{
    // choose selects the source and target languages by their display names.
    choose("中文", "英语");
    YoudaoApiClient(contextFor("%E4%BD%A0%E5%A5%BD%0D%0A")).translateSegment();
    const auto requests = requestsTo(test::kYoudaoApiPath);
    ASSERT_EQ(requests.size(), 1u);
    // Simplified Chinese has the open API's own code.
    EXPECT_EQ(requests[0].query, "q=%E4%BD%A0%E5%A5%BD%0D%0A&from=zh-CHS&to=en&appKey=0123456789abcdef"
                                 "&salt=1562744143000&sign=77CA07A755F3C69D96873BC8803A6BC8");
    // With nothing scripted, the label draw gives 1.
    EXPECT_EQ(sink->text(), "    随机接口1：<译:你好>\r\n");
}

TEST_F(EngineClientsTest, YoudaoApiWithoutTranslationHandsTheSegmentToIflytek)
{
    // The Youdao attempt takes the draw 2 and iFlytek takes 5; only 5 is shown because Youdao
    // writes nothing.
    random.script({2, 5});
    // Error code 202 with no translation is what makes the client pass the segment to iFlytek.
    answer(test::kYoudaoApiPath, R"({"errorCode":"202","l":"en2zh-CHS"})");
    YoudaoApiClient(contextFor("Hi%0D%0A")).translateSegment();
    EXPECT_EQ(paths(), (Lines{test::kYoudaoApiPath, test::kIflytekPath}));
    // Nothing for the Youdao attempt; the iFlytek line carries its own label.
    EXPECT_EQ(sink->text(), "    随机接口5：<译:Hi>\r\n");
}

// ---- iFlytek ----

TEST_F(EngineClientsTest, IflytekSendsTheDocumentedRequestByteForByte)
{
    // The raw recorder keeps the exact bytes of the request, so header lines and the body can be
    // compared character for character.
    RawHttpRecorder recorder(rawJson(test::IflytekReply("hello")));
    settings.iflytekUrl = recorder.url("/v2/its");
    choose("中文", "英语");
    random.script({6});
    const std::string reply = IflytekClient(contextFor("%E4%BD%A0%E5%A5%BD%0D%0A")).translateSegment();
    EXPECT_EQ(reply, test::IflytekReply("hello"));
    EXPECT_EQ(sink->text(), "    随机接口6：hello\r\n");
    // iflytekResults records the text that the iFlytek call produced, apart from what it wrote to
    // the sink.
    EXPECT_EQ(iflytekResults, (Lines{"hello"}));

    const auto requests = recorder.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(RawHttpRecorder::requestLine(requests[0]), "POST /v2/its HTTP/1.1");
    const std::string body =
        R"({"common":{"app_id":"5f3a9c1d"},"business":{"from": "cn","to": "en"},"data":{"text": "5L2g5aW9DQo="}})";
    EXPECT_TRUE(requests[0].ends_with("\r\n\r\n" + body));

    const std::string host = "127.0.0.1:" + std::to_string(recorder.port());
    // This is the fixed clock's instant in HTTP date form, the same instant as the Youdao salt and
    // the Tencent timestamp.
    const std::string date = "Wed, 10 Jul 2019 07:35:43 GMT";
    const std::string digest = "SHA-256=" + HashService().sha256Base64(body);
    // The lines are joined by newlines in the order that the headers= value of the Authorization
    // line names them: host, date, request line, digest.
    const std::string origin =
        "host: " + host + "\ndate: " + date + "\nPOST /v2/its HTTP/1.1\ndigest: " + digest;
    const std::string signature = HashService().hmacSha256Base64(settings.iflytekApiSecret, origin);
    const Lines headers = RawHttpRecorder::headerLines(requests[0]);
    for (const std::string& line :
         {"Content-Type: application/json"s, "Accept: application/json,version=1.0"s, "Host: " + host,
          "Date: " + date, "Digest: " + digest,
          "Authorization: api_key=\"" + settings.iflytekApiKey +
              "\", algorithm=\"hmac-sha256\", headers=\"host date request-line digest\", signature=\"" +
              signature + "\"",
          "Accept-Language: zh-cn"s, "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"s}) {
        EXPECT_TRUE(hasLine(headers, line)) << line;
    }
    // Exactly one Host line, so the client's explicit Host header is not sent twice.
    EXPECT_EQ(std::count_if(headers.begin(), headers.end(),
                            [](const std::string& l) { return l.starts_with("Host:"); }),
              1);
}

TEST_F(EngineClientsTest, IflytekWithoutTranslationWritesTheYoudaoWebResultUnderItsLabel)
{
    // Label 4 is drawn by the iFlytek client and stays on the line even though the text comes from
    // the Youdao web demo.
    random.script({4, 8});
    answer(test::kIflytekPath, R"({"code":10105,"message":"illegal access|illegal api_key","sid":"x"})");
    IflytekClient(contextFor("Hi%0D%0A")).translateSegment();
    EXPECT_EQ(paths(), (Lines{test::kIflytekPath, test::kYoudaoWebPath}));
    EXPECT_EQ(sink->text(), "    随机接口4：<译:Hi>\r\n");
    // With no translation in the reply, the recorded iFlytek result is empty.
    EXPECT_EQ(iflytekResults, (Lines{""}));

    // The line is written even when the web demo has nothing either.
    answer(test::kYoudaoWebPath, "{}");
    IflytekClient(contextFor("Hi%0D%0A")).translateSegment();
    // The second run takes the second scripted draw, 8, and writes the label with nothing after
    // it.
    EXPECT_EQ(sink->text(), "    随机接口8：\r\n");
}

// ---- Tencent Cloud ----

// The stand-in's check: the string to sign rebuilt from the decoded body.
std::string tencentSignatureOf(const std::string& body, const std::string& hostAndPath,
                               const std::string& key)
{
    // Rebuilds the parameter string in body order, without Signature, from the decoded values. The
    // body's order is alphabetical, as the next test checks.
    std::string parameters;
    for (const auto& [name, value] : FormFields(body)) {
        if (name == "Signature") {
            continue;
        }
        parameters += (parameters.empty() ? "" : "&") + name + "=" + value;
    }
    return TencentSignature(TencentStringToSign("POST", hostAndPath, parameters), key);
}

TEST_F(EngineClientsTest, TencentSignsTheSortedParametersWithTheFirstKey)
{
    random.script({6});
    // The text holds a space, an ampersand, a plus sign and a percent sign, all percent-encoded,
    // followed by CRLF.
    TencentClient(contextFor("Tom%20%26%20Jerry%20%2B%20100%25%0D%0A")).translateSegment();
    const auto requests = requestsTo(test::kTencentPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].header("User-Agent"), EngineHttpExchange::kUserAgent);

    const auto fields = FormFields(requests[0].body);
    Lines names;
    for (const auto& field : fields) {
        names.push_back(field.first);
    }
    // The parameters go out sorted by name, the same order the string to sign uses.
    EXPECT_EQ(names, (Lines{"Action", "Language", "Nonce", "ProjectId", "Region", "SecretId", "Signature",
                            "Source", "SourceText", "Target", "Timestamp", "Version"}));
    // The ampersand arrives as a blank and the closing CRLF is gone, while + and % pass through
    // unchanged.
    EXPECT_EQ(FormField(requests[0].body, "SourceText"), "Tom   Jerry + 100%");
    EXPECT_EQ(FormField(requests[0].body, "SecretId"), settings.tencentSecretId);
    EXPECT_EQ(FormField(requests[0].body, "Timestamp"), "1562744143");
    EXPECT_EQ(FormField(requests[0].body, "Nonce"), TencentNonce(1562744143));
    EXPECT_EQ(FormField(requests[0].body, "Action"), "TextTranslate");
    EXPECT_EQ(FormField(requests[0].body, "Version"), "2018-03-21");
    EXPECT_EQ(FormField(requests[0].body, "Region"), "ap-guangzhou");
    EXPECT_EQ(FormField(requests[0].body, "Language"), "zh-CN");
    // The signed host is the server's address and port, followed by the root path "/".
    const std::string hostAndPath = "127.0.0.1:" + std::to_string(server.port()) + "/";
    EXPECT_EQ(FormField(requests[0].body, "Signature"),
              tencentSignatureOf(requests[0].body, hostAndPath, settings.tencentSecretKey));
    EXPECT_EQ(sink->text(), "    随机接口6：<译:Tom   Jerry + 100%>\r\n");
}

TEST_F(EngineClientsTest, TencentRetriesWithTheRetryKeyAndEarlierTimeStampsUntilNoErrorCode)
{
    // The first three replies are signature failures and the fourth is a translation, so exactly
    // four requests are expected.
    int served = 0;
    server.on(test::kTencentPath, [&served](const httplib::Request&, httplib::Response& res) {
        res.set_content(++served <= 3 ? test::TencentErrorReply("AuthFailure.SignatureFailure")
                                      : test::TencentReply("好"),
                        "application/json");
    });
    random.script({2});
    TencentClient(contextFor("Hi%0D%0A")).translateSegment();

    const auto requests = requestsTo(test::kTencentPath);
    ASSERT_EQ(requests.size(), 4u);
    const std::string hostAndPath = "127.0.0.1:" + std::to_string(server.port()) + "/";
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::string& body = requests[i].body;
        const bool first = i == 0;
        // Each retry moves the timestamp one second earlier: request i carries kDefaultSeconds −
        // i, so the fourth request (i = 3) is three seconds back.
        const long long timestamp = test::FrozenClock::kDefaultSeconds - static_cast<long long>(i);
        EXPECT_EQ(FormField(body, "Timestamp"), std::to_string(timestamp)) << i;
        EXPECT_EQ(FormField(body, "Nonce"), TencentNonce(timestamp)) << i;
        // Only the first request uses the first key pair; every retry signs with the retry pair.
        EXPECT_EQ(FormField(body, "SecretId"),
                  first ? settings.tencentSecretId : settings.tencentRetrySecretId);
        EXPECT_EQ(FormField(body, "Signature"),
                  tencentSignatureOf(body, hostAndPath,
                                     first ? settings.tencentSecretKey : settings.tencentRetrySecretKey))
            << i;
    }
    EXPECT_EQ(sink->text(), "    随机接口2：好\r\n");
    // The nonces come from a generator of the client's own: the label was the
    // only draw from the job's random source.
    EXPECT_EQ(random.ranges(), (std::vector<std::pair<int, int>>{{1, 8}}));
}

TEST_F(EngineClientsTest, TencentGivesUpAfterTwentyRetriesAndBaiduTakesOver)
{
    answer(test::kTencentPath, test::TencentErrorReply("AuthFailure.SignatureExpire"));
    settings.tencentRetrySecretId.clear(); // the retries then go out under the first id
    // Tencent draws 2 and Baidu draws 7; only Baidu writes, so its label is the one shown.
    random.script({2, 7});
    TencentClient(contextFor("Hi%0D%0A")).translateSegment();

    const auto tencent = requestsTo(test::kTencentPath);
    // 21 requests are the first attempt plus twenty retries, so the last one is stamped
    // kDefaultSeconds − 20.
    ASSERT_EQ(tencent.size(), 21u);
    EXPECT_EQ(FormField(tencent.back().body, "Timestamp"),
              std::to_string(test::FrozenClock::kDefaultSeconds - 20));
    EXPECT_EQ(FormField(tencent.back().body, "SecretId"), settings.tencentSecretId);
    EXPECT_EQ(paths().back(), test::kBaiduPath);
    EXPECT_EQ(sink->text(), "    随机接口7：<译:Hi>\r\n");
}

TEST_F(EngineClientsTest, TencentWithoutAnAnswerAsksBaiduAfterOneAttempt)
{
    // Nothing answers on this port, so no retry is made and Baidu is asked straight away.
    settings.tencentUrl = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    TencentClient(contextFor("Hi%0D%0A")).translateSegment();
    EXPECT_EQ(paths(), (Lines{test::kBaiduPath}));
    EXPECT_EQ(sink->text(), "    随机接口1：<译:Hi>\r\n");

    // A reply that is no Tencent reply at all: no error code, no text.
    settings.tencentUrl = server.url(test::kTencentPath);
    answer(test::kTencentPath, R"({"Response":{"RequestId":"r"}})");
    TencentClient(contextFor("Hi%0D%0A")).translateSegment();
    EXPECT_EQ(requestsTo(test::kTencentPath).size(), 1u);
    // The Baidu count of 2 includes the request from the first half of this test.
    EXPECT_EQ(requestsTo(test::kBaiduPath).size(), 2u);
}

// ---- Baidu ----

TEST_F(EngineClientsTest, BaiduPostsItsSixFieldsInOrderWithTheMappedSourceCode)
{
    choose("法语", "英语");
    // The scripted unit draw 0.25 becomes Baidu's salt.
    random.scriptUnit({0.25});
    BaiduClient(contextFor("Bonjour%20!%0D%0A")).translateSegment();
    const auto requests = requestsTo(test::kBaiduPath);
    ASSERT_EQ(requests.size(), 1u);
    // sign: MD5 of the app id, "Bonjour !\r\n", the salt 0.25 and the secret key.
    EXPECT_EQ(requests[0].body, "q=Bonjour+%21%0D%0A&from=fra&to=en&appid=20151113000005349&salt=0.25"
                                "&sign=b0c4528ca1028f4cb21d7cbfab58c800");
    EXPECT_EQ(requests[0].header("User-Agent"), EngineHttpExchange::kUserAgent);
    EXPECT_EQ(requests[0].header("Accept-Language"), "zh-cn");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");

    // Each source name maps to Baidu's own code, for example 日语 to jp and 自动检测 to auto.
    const std::pair<const char*, const char*> sources[] = {
        {"西班牙语", "spa"}, {"日语", "jp"}, {"韩语", "kor"}, {"英语", "en"}, {"自动检测", "auto"}};
    for (const auto& [name, code] : sources) {
        choose(name, "法语"); // the target keeps the map's code
        BaiduClient(contextFor("x%0D%0A")).translateSegment();
        const std::string body = requestsTo(test::kBaiduPath).back().body;
        EXPECT_EQ(FormField(body, "from"), code) << name;
        EXPECT_EQ(FormField(body, "to"), "fr") << name;
    }
}

TEST_F(EngineClientsTest, BaiduWritesEveryPairUnderOneLabelAndAsksYoudaoForEmptyOnes)
{
    // The second pair has an empty translation, so the Youdao web demo is asked for that one line.
    answer(test::kBaiduPath, test::BaiduReply({{"one", "一"}, {"two", ""}, {"three", "三"}}));
    random.script({5});
    BaiduClient(contextFor("one%0D%0A")).translateSegment();
    EXPECT_EQ(sink->text(), "    随机接口5：一\r\n    随机接口5：<译:one>\r\n    随机接口5：三\r\n");
    EXPECT_EQ(requestsTo(test::kYoudaoWebPath).size(), 1u);
    // One label draw serves all three lines.
    EXPECT_EQ(random.ranges().size(), 1u);
}

TEST_F(EngineClientsTest, BaiduErrorLines)
{
    struct Case {
        int status;
        std::string reply;
        std::string written;
    };
    // Each contextFor call starts a new sink, since each case expects only its own text. HTTP 500
    // and non-JSON replies give code -1, success codes 52000 (a string) and 52003 (a number) still
    // give the translations, and an empty result writes nothing.
    const Case cases[] = {
        {200, test::BaiduErrorReply("54001", "Invalid Sign"), "错误代码: 54001\r\n错误信息: Invalid Sign"},
        {200, test::BaiduErrorReply("58001", "INVALID_TO_PARAM"),
         "错误代码: 58001\r\n错误信息: INVALID_TO_PARAM"},
        {500, "{}", "错误代码: -1\r\n错误信息: Http.GetStatus() = 500"},
        {200, "<html>", "错误代码: -1\r\n错误信息: 返回Json解析错误"},
        {200, R"({"error_code":"52000","error_msg":"SUCCESS","trans_result":[{"src":"a","dst":"甲"}]})",
         "    随机接口1：甲\r\n"},
        {200, R"({"error_code":52003,"trans_result":[{"src":"a","dst":"乙"}]})", "    随机接口1：乙\r\n"},
        {200, test::BaiduReply({}), ""},
    };
    for (const Case& c : cases) {
        answer(test::kBaiduPath, c.reply, c.status);
        BaiduClient(contextFor("a%0D%0A")).translateSegment();
        EXPECT_EQ(sink->text(), c.written) << c.reply;
    }

    // The second error line has no line break: the next line starts right after it.
    answer(test::kBaiduPath, test::BaiduErrorReply("54003", "Invalid Access Limit"));
    // The context is kept for both calls, so their output goes to the same sink in order.
    auto& context = contextFor("a%0D%0A");
    BaiduClient(context).translateSegment();
    answer(test::kBaiduPath, test::BaiduReply({{"a", "丙"}}));
    BaiduClient(context).translateSegment();
    EXPECT_EQ(sink->text(), "错误代码: 54003\r\n错误信息: Invalid Access Limit    随机接口1：丙\r\n");
}

// ---- missing credentials, faults, stops ----

TEST_F(EngineClientsTest, AnEngineWithoutCredentialsFailsLikeARefusedRequestAndTheFallbacksRun)
{
    // Keeps the configured URLs but resets every credential to its default-constructed value.
    const EngineSettings configured = settings;
    settings = EngineSettings{};
    settings.youdaoWebUrl = configured.youdaoWebUrl; // the web demo needs none
    settings.youdaoApiUrl = configured.youdaoApiUrl;
    settings.iflytekUrl = configured.iflytekUrl;
    settings.tencentUrl = configured.tencentUrl;
    settings.baiduUrl = configured.baiduUrl;

    // Neither the open API nor iFlytek sends a request without credentials; only the web demo is
    // reached.
    YoudaoApiClient(contextFor("Hi%0D%0A")).translateSegment();
    EXPECT_EQ(paths(), (Lines{test::kYoudaoWebPath}));
    EXPECT_EQ(sink->text(), "    随机接口1：<译:Hi>\r\n");

    TencentClient(contextFor("Hi%0D%0A")).translateSegment();
    EXPECT_EQ(paths(), (Lines{test::kYoudaoWebPath}));
    // Neither Tencent nor Baidu sends anything; Baidu writes the status-0 error lines that a
    // refused connection would give.
    EXPECT_EQ(sink->text(), "错误代码: -1\r\n错误信息: Http.GetStatus() = 0");
}

// A sink whose output box fails on the first append.
class FailingOnceSink final : public JobSink {
public:
    // The first append throws and every later one is passed to the recorder.
    void appendText(std::string_view text) override
    {
        if (!m_failed) {
            m_failed = true;
            throw std::runtime_error("output box gone");
        }
        m_recorder.appendText(text);
    }
    void setProgress(int percent) override { m_recorder.setProgress(percent); }
    MessageAnswer showMessage(const Message& message) override { return m_recorder.showMessage(message); }
    void jobFinished() override { m_recorder.jobFinished(); }

    bool m_failed = false;
    test::RecordingSink m_recorder;
};

TEST_F(EngineClientsTest, AFaultInsideAClientIsSwallowedByItsGuardedBlock)
{
    FailingOnceSink failing;
    // The context is built by hand around the failing sink rather than through contextFor.
    EngineContext context(settings, *translator, languages, random, clock, failing);
    context.setSegment("Hi%0D%0A", true);
    // The Baidu line faults, inside the Tencent block that called it.
    answer(test::kTencentPath, R"({"Response":{}})");
    EXPECT_NO_THROW(TencentClient(context).translateSegment());
    EXPECT_TRUE(failing.m_failed);
    // Zero open guarded blocks means every block entered was left again, even though the append
    // threw.
    EXPECT_EQ(openGuardedBlocks(), 0);
    EXPECT_TRUE(failing.m_recorder.messages().empty()) << "an engine's fault shows no message";

    // The next segment is translated as usual.
    BaiduClient(context).translateSegment();
    // Only the second segment's line is recorded, because the first append threw before reaching
    // the recorder.
    EXPECT_EQ(failing.m_recorder.text(), "    随机接口1：<译:Hi>\r\n");
}

TEST_F(EngineClientsTest, AStopAbortsTheRequestInFlightAndNothingMoreIsSentOrWritten)
{
    // The reply is held back for 60 seconds, so the request stays in flight until the stop.
    server.on(test::kTencentPath, server.delayed(60s));
    auto& context = contextFor("Hi%0D%0A");
    // The client runs on another thread so the test can request the stop while it waits.
    auto step = std::async(std::launch::async, [&] { TencentClient(context).translateSegment(); });
    ASSERT_TRUE(server.waitForRequests(1));
    stopSource.request_stop();
    // Twenty seconds is well below the 60-second delay, so a ready future shows that the stop cut
    // the request short.
    ASSERT_EQ(step.wait_for(20s), std::future_status::ready) << "the request was not aborted";
    step.get();
    EXPECT_EQ(paths(), (Lines{test::kTencentPath})) << "no retry and no fallback after the stop";
    EXPECT_EQ(sink->text(), "");
}

// ---- the request object of Tencent and Baidu ----

TEST(EngineHttpExchange, SendsItsDefaultHeadersUnlessSetAndPutsHttpBeforeABareHost)
{
    RawHttpRecorder recorder;
    EngineHttpExchange http;
    http.open("POST", "127.0.0.1:" + std::to_string(recorder.port()) + "/path");
    // A header set by the caller, in lower case, must reach the server exactly as written.
    http.setRequestHeader("accept-language", "en");
    http.send("a=1");
    EXPECT_EQ(http.status(), 200);
    EXPECT_EQ(http.responseText(), "ok");
    const auto requests = recorder.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(RawHttpRecorder::requestLine(requests[0]), "POST /path HTTP/1.1");
    const Lines headers = RawHttpRecorder::headerLines(requests[0]);
    EXPECT_TRUE(hasLine(headers, "accept-language: en"));
    EXPECT_TRUE(hasLine(headers, "User-Agent: Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)"));
    EXPECT_TRUE(hasLine(headers, "Content-Type: application/x-www-form-urlencoded"));
    // No Referer and no Accept header are sent by default.
    EXPECT_EQ(std::count_if(
                  headers.begin(), headers.end(),
                  [](const std::string& l) { return l.starts_with("Referer") || l.starts_with("Accept:"); }),
              0);
    EXPECT_TRUE(requests[0].ends_with("\r\n\r\na=1"));
}

TEST(EngineHttpExchange, VerifiesServerCertificates)
{
    test::SelfSignedCertificate identity;
    httplib::SSLServer server(identity.cert, identity.key);
    server.Post("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secure", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // The jthread joins when it goes out of scope, which happens after server.stop() ends
    // listen_after_bind.
    std::jthread serving([&] { server.listen_after_bind(); });
    // Waits until the server is listening before the first request.
    while (!server.is_running()) {
        std::this_thread::sleep_for(1ms);
    }
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";

    EngineHttpExchange http;
    http.open("POST", url);
    http.send("x=1");
    EXPECT_EQ(http.status(), 0) << "a certificate no known authority signed is refused";

    // Trusts the test certificate for the second request only; the empty bundle set afterwards
    // returns later requests to the default authorities.
    SetHttpCaBundle(identity.pemPath.string());
    http.open("POST", url);
    http.send("x=1");
    SetHttpCaBundle("");
    EXPECT_EQ(http.status(), 200);
    EXPECT_EQ(http.responseText(), "secure");
    server.stop();
}

TEST(EngineHttpExchange, ReplyTextStopsAtTheFirstZeroByteAndKeepsEveryCharacter)
{
    // The string is built with an explicit length so the NUL stays in the input, and the reply
    // text is cut there.
    EXPECT_EQ(ReplyText(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(ReplyText("한국어 😀"), "한국어 😀");
    // The invalid byte 0xFF becomes U+FFFD, whose UTF-8 bytes are EF BF BD, while the bytes around
    // it are kept.
    EXPECT_EQ(ReplyText("a\xFF"
                        "b"),
              "a\xEF\xBF\xBD"
              "b");
}

} // namespace
} // namespace lindora
