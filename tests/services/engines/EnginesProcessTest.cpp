// lindora-engines as the program meets it: the built binary started as a child
// process on free ports of 127.0.0.1, HTTP and HTTPS (a throwaway certificate made
// by openssl for the test, verified by the client), with a glossary database and
// a configuration file of fake credentials, talked to over real connections.

#include "EngineSigningSupport.h"
#include "ServiceProcessSupport.h"
#include "support/Encoding.h"
#include "support/JsonDocument.h"
#include "testsupport/TempDir.h"
#include "testsupport/TermsDatabase.h"

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace lindora;
using namespace lindora::test;

namespace {

// Path of the built program, supplied at compile time through the LINDORA_ENGINES_PROGRAM
// definition.
const std::string kProgram = LINDORA_ENGINES_PROGRAM;

// Fake credentials for the tests only.
constexpr const char* kConfig = R"(; test-only credentials, accepted by nothing but this test's stand-in
[youdao]
app_key = 0123456789abcdef
app_secret = FakeYoudaoSecretForTestsOnly0000
[iflytek]
app_id = 0a1b2c3d
api_key = 00112233445566778899aabbccddeeff
api_secret = FakeIflytekSecretForTestsOnly+/=
[tencent]
secret_id = AKIDFakeTencentSecretIdForTestsOnly0
secret_key = FakeTencentFirstKeyForTestsOnly0
[baidu]
app_id = 20240000000000001
secret_key = FakeBaiduKeyForTests
)";
// These values repeat the ones in kConfig, and the signing helpers below use them, so each one
// must change together with its line in the configuration text.
constexpr const char* kYoudaoKey = "0123456789abcdef";
constexpr const char* kYoudaoSecret = "FakeYoudaoSecretForTestsOnly0000";
constexpr const char* kIflytekAppId = "0a1b2c3d";
constexpr const char* kIflytekKey = "00112233445566778899aabbccddeeff";
constexpr const char* kIflytekSecret = "FakeIflytekSecretForTestsOnly+/=";
constexpr const char* kTencentId = "AKIDFakeTencentSecretIdForTestsOnly0";
constexpr const char* kTencentKey = "FakeTencentFirstKeyForTestsOnly0";
constexpr const char* kBaiduAppId = "20240000000000001";
constexpr const char* kBaiduKey = "FakeBaiduKeyForTests";

// A reply reduced to status and body. Status stays 0 when the request got no reply at all, as with
// a refused connection or a failed TLS handshake.
struct Reply {
    int status = 0; // 0: no reply
    std::string body;

    // Looks up a scalar by a path such as "trans_result[0].dst". A body that does not parse comes
    // back as "(not JSON: " plus the body, which never equals an expected value and shows the body
    // in the failure message.
    std::string at(std::string_view path) const
    {
        JsonDocument json;
        return json.parse(body) ? json.getScalarText(path) : std::string("(not JSON: " + body + ")");
    }
};

// An httplib result that tests false carries no response, so it maps to the empty Reply with
// status 0.
Reply toReply(const httplib::Result& result)
{
    return result ? Reply{result->status, result->body} : Reply{};
}

// Wall-clock seconds, used for the time stamps that the program checks against its own clock.
long long now()
{
    return static_cast<long long>(std::time(nullptr));
}

// Writes bytes on a fresh connection and reads until the server closes it or
// a second passes without bytes; what came back.
std::string rawExchange(int port, const std::string& bytes)
{
    // A plain socket on the loopback address, so the bytes reach the server exactly as written,
    // without any HTTP client's framing.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string received;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        (void)!write(fd, bytes.data(), bytes.size());
        pollfd p{fd, POLLIN, 0};
        char buffer[4096];
        // Each poll waits at most 1000 ms. The loop ends when the server falls silent for that
        // long, closes the connection (read returns 0) or fails. Whatever arrived by then is
        // returned, possibly empty.
        while (poll(&p, 1, 1000) > 0) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return received;
}

// All tests of this fixture share one running program. It is started once in SetUpTestSuite and
// kept in static members, so a test that left the service broken would also affect the tests after
// it.
class EnginesProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Held by raw pointer because the object must live from SetUpTestSuite to
        // TearDownTestSuite.
        s_dir = new TempDir();
        std::string error;
        // An ASSERT failure here returns from SetUpTestSuite early, which leaves the later statics
        // at their initial values.
        ASSERT_TRUE(MakeThrowawayCertificate(s_dir->path().string(), &s_certificate, &s_key, &error))
            << error;
        const std::string database = s_dir->file("terms.sqlite");
        // One English row and one French row for the same word;
        // EachServiceTranslatesACorrectlySignedRequest relies on both. An empty string back means
        // the write succeeded.
        ASSERT_EQ(WriteTermsDatabase(database, "INSERT INTO 词汇表 (单词, 词义, 语种, 类别, 地域) VALUES "
                                               "('apple', '苹果', '英语', '通用', '中国大陆'), "
                                               "('pomme', '苹果(法)', '法语', '通用', '中国大陆');"),
                  "");
        s_config = s_dir->write("lindora.ini", kConfig);
        // Port 0 on both listeners lets the program choose free ports; the real numbers are read
        // back afterwards.
        s_service =
            new ServiceProcess(kProgram, {"--port", "0", "--tls-port", "0", "--tls-cert", s_certificate,
                                          "--tls-key", s_key, "--config", s_config, "--database", database});
        s_port = s_service->waitUntilListening();
        ASSERT_GT(s_port, 0) << "the stand-ins did not start";
        // waitUntilListening does not return the TLS port, so it is parsed from the log instead.
        s_tlsPort = tlsPortOf(*s_service);
        ASSERT_GT(s_tlsPort, 0);
    }
    static void TearDownTestSuite()
    {
        // The process is deleted before the directory, so it stops before its certificate,
        // configuration and database files are removed.
        delete s_service;
        s_service = nullptr;
        delete s_dir;
        s_dir = nullptr;
    }

    static int tlsPortOf(const ServiceProcess& service)
    {
        // Waits for the first log line containing "(https)" before scanning; 0 means no such line
        // appeared.
        if (!service.waitForLogLines("(https)", 1)) {
            return 0;
        }
        // Example: the line "listening on x:40123 (https)" gives 40123, because [^ ]* runs up to
        // the last colon before the port digits.
        static const std::regex https("listening on [^ ]*:([0-9]+) \\(https\\)");
        for (const std::string& line : service.logLines()) {
            std::smatch match;
            if (std::regex_search(line, match, https)) {
                return std::stoi(match[1].str());
            }
        }
        return 0;
    }

    static httplib::Client http()
    {
        // A fresh client per call keeps requests from different tests and threads from sharing
        // connection state. The read timeout is 10 s.
        httplib::Client client("127.0.0.1", s_port);
        client.set_read_timeout(10, 0);
        return client;
    }
    static std::unique_ptr<httplib::SSLClient> https()
    {
        auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", s_tlsPort);
        // The throwaway certificate is the only trusted authority and verification is on, so each
        // HTTPS request also checks that certificate against 127.0.0.1.
        client->set_ca_cert_path(s_certificate.c_str());
        client->enable_server_certificate_verification(true);
        client->set_read_timeout(10, 0);
        return client;
    }
    // The host text signed by the iFlytek and Tencent helpers. It includes the port, so it must be
    // built from the port that the request is actually sent to.
    static std::string host(int port) { return "127.0.0.1:" + std::to_string(port); }

    // The requests as the program's clients send them, each with what a test may
    // change: the key or secret used to sign, the time, the languages.
    static Reply youdaoWeb(const std::string& q, const std::string& from = "en", const std::string& to = "zh")
    {
        // An unsigned form POST over HTTPS; q is escaped with UriComponentEncode, while from and
        // to go in raw.
        return toReply(https()->Post("/trans", "q=" + UriComponentEncode(q) + "&from=" + from + "&to=" + to,
                                     "application/x-www-form-urlencoded"));
    }
    static Reply youdaoApi(const std::string& q, const std::string& to = "zh-CHS",
                           const std::string& key = kYoudaoKey, const std::string& secret = kYoudaoSecret)
    {
        // the older MD5 form: q with every byte escaped, an upper-case digest
        const std::string salt = std::to_string(now()) + "123";
        // The salt is the current second plus "123", so it changes from second to second. The
        // signature covers the unescaped q, while the query carries it escaped.
        return toReply(http().Get("/api?q=" + PercentEncode(q, false) + "&from=en&to=" + to + "&appKey=" +
                                  key + "&salt=" + salt + "&sign=" + YoudaoSignV1(key, q, salt, secret)));
    }
    // The v3 form, sent as a POSTed form body. curtime is a parameter so a test can send a stale
    // time, and the same value goes into both the signature and the curtime field. The salt is
    // fixed at 7.
    static Reply youdaoApiV3(const std::string& q, long long curtime)
    {
        const std::string time = std::to_string(curtime);
        return toReply(
            http().Post("/api",
                        FormEncode({{"q", q},
                                    {"from", "en"},
                                    {"to", "zh-CHS"},
                                    {"appKey", kYoudaoKey},
                                    {"salt", "7"},
                                    {"sign", YoudaoSignV3(kYoudaoKey, q, "7", time, kYoudaoSecret)},
                                    {"signType", "v3"},
                                    {"curtime", time}}),
                        "application/x-www-form-urlencoded"));
    }
    // Default arguments such as date = now() are evaluated at each call, so repeated calls sign
    // with fresh times.
    static Reply iflytek(const std::string& text, const std::string& from = "en", long long date = now(),
                         const std::string& key = kIflytekKey, const std::string& secret = kIflytekSecret)
    {
        const IflytekRequest r =
            SignIflytek(host(s_port), HttpDate(date), kIflytekAppId, key, secret, from, "cn", text);
        // Content-Type is left out of the copied headers because it is passed to Post as its
        // content-type argument instead.
        httplib::Headers headers;
        for (const auto& [name, value] : r.headers) {
            if (name != "Content-Type") {
                headers.emplace(name, value);
            }
        }
        // Sent over plain HTTP to the port that host(s_port) named in the signed origin.
        return toReply(http().Post("/v2/its", headers, r.body, "application/json"));
    }
    static Reply tencent(const std::string& text, const std::string& source = "en",
                         long long timestamp = now(), const std::string& id = kTencentId,
                         const std::string& key = kTencentKey)
    {
        // A std::map, so the fields appear in name order both in the string to sign and in the
        // form body.
        std::map<std::string, std::string> fields = {{"Action", "TextTranslate"},
                                                     {"Language", "zh-CN"},
                                                     {"Nonce", "1234"},
                                                     {"ProjectId", "0"},
                                                     {"Region", "ap-guangzhou"},
                                                     {"SecretId", id},
                                                     {"Source", source},
                                                     {"SourceText", text},
                                                     {"Target", "zh"},
                                                     {"Timestamp", std::to_string(timestamp)},
                                                     {"Version", "2018-03-21"}};
        // Signature is added only after signing, so it is not part of the string it signs. The
        // signed string uses raw values while the body is form-encoded, so the service has to
        // decode the fields before it verifies them.
        fields["Signature"] = TencentSign(TencentStringToSign("POST", host(s_tlsPort), "/", fields), key);
        // POSTed over HTTPS to path /, matching the method, host(s_tlsPort) and path that were
        // signed.
        return toReply(https()->Post("/", FormEncode({fields.begin(), fields.end()}),
                                     "application/x-www-form-urlencoded"));
    }
    static Reply baidu(const std::string& q, const std::string& from = "en",
                       const std::string& appId = kBaiduAppId, const std::string& key = kBaiduKey)
    {
        // A fixed salt. The sign covers the raw q, while the body carries it percent-encoded.
        const std::string salt = "0.6248236443";
        return toReply(http().Post("/api/trans/vip/translate",
                                   "q=" + PercentEncode(q, true) + "&from=" + from + "&to=zh&appid=" + appId +
                                       "&salt=" + salt + "&sign=" + BaiduSign(appId, q, salt, key),
                                   "application/x-www-form-urlencoded"));
    }

    // Shared by every test of the fixture; set in SetUpTestSuite and released in
    // TearDownTestSuite.
    static TempDir* s_dir;
    static std::string s_certificate;
    static std::string s_key;
    static std::string s_config;
    static ServiceProcess* s_service;
    static int s_port;
    static int s_tlsPort;
};

TempDir* EnginesProcessTest::s_dir = nullptr;
std::string EnginesProcessTest::s_certificate;
std::string EnginesProcessTest::s_key;
std::string EnginesProcessTest::s_config;
ServiceProcess* EnginesProcessTest::s_service = nullptr;
int EnginesProcessTest::s_port = 0;
int EnginesProcessTest::s_tlsPort = 0;

} // namespace

TEST_F(EnginesProcessTest, EachServiceTranslatesACorrectlySignedRequest)
{
    // The trailing line break does not appear in the translation, and only the glossary word is
    // replaced: "pie" has no row and stays as sent.
    const Reply web = youdaoWeb("apple pie\r\n");
    EXPECT_EQ(web.status, 200);
    EXPECT_EQ(web.at("translation[0]"), "苹果 pie");

    const Reply api = youdaoApi("apple\r\n");
    EXPECT_EQ(api.at("errorCode"), "0") << api.body;
    EXPECT_EQ(api.at("translation[0]"), "苹果");
    EXPECT_EQ(youdaoApiV3("an apple a day keeps the doctor away", now()).at("translation[0]"),
              "an 苹果 a day keeps the doctor away");

    const Reply its = iflytek("apple\r\n");
    EXPECT_EQ(its.status, 200);
    EXPECT_EQ(its.at("data.result.trans_result.dst"), "苹果") << its.body;

    const Reply tmt = tencent("apple");
    EXPECT_EQ(tmt.at("Response.TargetText"), "苹果") << tmt.body;

    // Two lines give two trans_result entries, one per line.
    const Reply fanyi = baidu("apple\r\npomme");
    EXPECT_EQ(fanyi.at("trans_result[0].dst"), "苹果") << fanyi.body;
    EXPECT_EQ(fanyi.at("trans_result[1].dst"), "pomme"); // English table: the French word stays
    // With source fra the French row applies, and pomme becomes its glossary word.
    EXPECT_EQ(baidu("pomme", "fra").at("trans_result[0].dst"), "苹果(法)");
}

TEST_F(EnginesProcessTest, RefusalsCarryEachServicesDocumentedReply)
{
    // A time stamp one hour old, which each service is expected to reject as expired.
    const long long late = now() - 3600;
    // Each case names the request, how to send it, and the status and JSON field that its refusal
    // must carry.
    struct Case {
        const char* what;
        std::function<Reply()> send;
        int status;
        const char* path;
        std::string expected;
    };
    const std::string notMatch = "HMAC signature does not match";
    // Only the lambdas that use late capture by reference. The others need no capture, since the
    // constants and the static helpers are reachable without one.
    const Case cases[] = {
        {"Youdao wrong signature", [] { return youdaoApi("apple", "zh-CHS", kYoudaoKey, "AnotherSecret"); },
         200, "errorCode", "202"},
        {"Youdao expired time stamp", [&] { return youdaoApiV3("apple", late); }, 200, "errorCode", "206"},
        {"Youdao unknown key", [] { return youdaoApi("apple", "zh-CHS", "fedcba9876543210"); }, 200,
         "errorCode", "108"},
        {"Youdao unsupported language", [] { return youdaoApi("apple", "zh"); }, 200, "errorCode", "102"},
        {"Youdao web unsupported language", [] { return youdaoWeb("apple", "en", "auto"); }, 200, "errorCode",
         "102"},
        {"iFlytek wrong signature",
         [] { return iflytek("apple", "en", now(), kIflytekKey, "AnotherSecret"); }, 401, "message",
         notMatch},
        {"iFlytek expired time stamp", [&] { return iflytek("apple", "en", late); }, 403, "message",
         "HMAC signature cannot be verified, a valid date or x-date header is required for HMAC "
         "Authentication"},
        {"iFlytek unknown key",
         [] { return iflytek("apple", "en", now(), "ffffffffffffffffffffffffffffffff"); }, 401, "message",
         "HMAC signature cannot be verified"},
        {"iFlytek unsupported language", [] { return iflytek("apple", "auto"); }, 200, "code", "10163"},
        {"Tencent wrong signature",
         [] { return tencent("apple", "en", now(), kTencentId, "FakeTencentOtherKeyForTestsOnly0"); }, 200,
         "Response.Error.Code", "AuthFailure.SignatureFailure"},
        {"Tencent expired time stamp", [&] { return tencent("apple", "en", late); }, 200,
         "Response.Error.Code", "AuthFailure.SignatureExpire"},
        {"Tencent unknown key", [] { return tencent("apple", "en", now(), "AKIDUnknown"); }, 200,
         "Response.Error.Code", "AuthFailure.SecretIdNotFound"},
        {"Tencent unsupported language", [] { return tencent("apple", "xx"); }, 200, "Response.Error.Code",
         "UnsupportedOperation.UnsupportedSourceLanguage"},
        {"Baidu wrong signature", [] { return baidu("apple", "en", kBaiduAppId, "AnotherKeyForTests00"); },
         200, "error_code", "54001"},
        {"Baidu unknown app id", [] { return baidu("apple", "en", "20249999999999999"); }, 200, "error_code",
         "52003"},
        {"Baidu unsupported language", [] { return baidu("apple", "fr"); }, 200, "error_code", "58001"},
    };
    // Cases are sent one after another, so the Baidu language case is the last one the service
    // answers.
    for (const Case& c : cases) {
        const Reply reply = c.send();
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
        EXPECT_EQ(reply.at(c.path), c.expected) << c.what << ": " << reply.body;
    }
    // the log names outcomes, never the texts or the credentials
    ASSERT_TRUE(s_service->waitForLogLines("(error_code 58001)", 1));
    // Waiting first for the log line of the last case lets this scan cover the lines of every
    // case. The text "apple", sent in every case, is searched for along with each secret.
    for (const std::string& line : s_service->logLines()) {
        for (const char* secret : {"apple", kYoudaoSecret, kIflytekSecret, kTencentKey, kBaiduKey}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

TEST_F(EnginesProcessTest, HttpsIsRealAndVerified)
{
    // a client that trusts only the system's authorities refuses the throwaway certificate
    httplib::SSLClient untrusting("127.0.0.1", s_tlsPort);
    // Verification is on but the authority file does not exist, so nothing can accept the
    // throwaway certificate and the request yields no result.
    untrusting.enable_server_certificate_verification(true);
    untrusting.set_ca_cert_path("/nonexistent/ca.pem");
    EXPECT_FALSE(untrusting.Post("/trans", "q=apple&from=en&to=zh", "application/x-www-form-urlencoded"));
    // plain HTTP on the HTTPS port gets no HTTP reply, and the port keeps serving
    EXPECT_EQ(
        rawExchange(s_tlsPort, "POST /trans HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n").find("200 OK"),
        std::string::npos);
    // An ordinary HTTPS request afterwards shows that the TLS listener still answers after the
    // plain-HTTP attempt.
    EXPECT_EQ(youdaoWeb("apple").at("translation[0]"), "苹果");
}

TEST_F(EnginesProcessTest, HostileRequestsNeverStopTheService)
{
    // A 2 MiB body, which must be refused with 413 on each of the five paths.
    const std::string huge(2 * 1024 * 1024, 'a');
    for (const char* path : {"/api", "/trans", "/v2/its", "/", "/api/trans/vip/translate"}) {
        const Reply reply = toReply(http().Post(path, "q=" + huge, "application/x-www-form-urlencoded"));
        EXPECT_EQ(reply.status, 413) << path;
    }
    // missing fields and malformed bodies get the services' own refusals
    EXPECT_EQ(toReply(http().Post("/v2/its", "{\"common\":", "application/json")).at("message"),
              "Unauthorized");
    // An empty Baidu form, a bare Youdao GET and an undecodable Tencent body each get the error
    // code of their own service, not a generic HTTP error.
    EXPECT_EQ(toReply(http().Post("/api/trans/vip/translate", "", "application/x-www-form-urlencoded"))
                  .at("error_code"),
              "54000");
    EXPECT_EQ(toReply(http().Get("/api")).at("errorCode"), "101");
    EXPECT_EQ(
        toReply(http().Post("/", "%%%&&&===", "application/x-www-form-urlencoded")).at("Response.Error.Code"),
        "MissingParameter");
    EXPECT_EQ(toReply(http().Get("/nowhere")).status, 404);
    // bytes that are no HTTP at all, and a header line of 100 KiB
    constexpr char kGarbage[] = "\x00\xff\x16\x03\x01garbage\r\n\r\n"; // begins with a zero byte
    // The string is built with an explicit length so the leading zero byte and everything after it
    // are sent; sizeof counts the terminator, hence the minus one. Only the first 12 bytes, the
    // start of the status line, are compared.
    EXPECT_EQ(rawExchange(s_port, std::string(kGarbage, sizeof kGarbage - 1)).substr(0, 12),
              "HTTP/1.1 400");
    // A single 100 KiB header line must not be answered with success.
    EXPECT_EQ(rawExchange(s_port, "GET /api HTTP/1.1\r\nX: " + std::string(100 * 1024, 'x') + "\r\n\r\n")
                  .find("200"),
              std::string::npos);
    // a body that never arrives in full
    rawExchange(s_port, "POST /trans HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nq=apple");
    // The request just before declares 100000 body bytes but sends 7, and rawExchange gives up
    // after a second of silence. This Baidu request then shows that the service still translates.
    EXPECT_EQ(baidu("apple").at("trans_result[0].dst"), "苹果");
}

TEST_F(EnginesProcessTest, ConcurrentClientsAllGetTheirTranslations)
{
    // Counts translated replies across threads; 6 threads times 20 requests must give 120.
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 6; ++t) {
        clients.emplace_back([t, &good] {
            for (int i = 0; i < 20; ++i) {
                // (t + i) % 4 rotates each thread through all four signed services. Threads start
                // on different services, so all four kinds run at the same time.
                const int kind = (t + i) % 4;
                const Reply reply = kind == 0   ? iflytek("apple")
                                    : kind == 1 ? tencent("apple")
                                    : kind == 2 ? baidu("apple")
                                                : youdaoApi("apple");
                const char* path = kind == 0   ? "data.result.trans_result.dst"
                                   : kind == 1 ? "Response.TargetText"
                                   : kind == 2 ? "trans_result[0].dst"
                                               : "translation[0]";
                const bool translated = reply.at(path) == "苹果";
                EXPECT_TRUE(translated) << kind << " " << reply.status << " " << reply.body;
                good += translated ? 1 : 0;
                EXPECT_TRUE(translated) << (t + i) % 4 << " " << reply.status << " " << reply.body;
            }
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    EXPECT_EQ(good, 120);
}

TEST(EnginesLifecycleTest, StopsCleanlyOnSigintAndSigterm)
{
    // Each signal gets its own program, started without a configuration, so the first log line
    // reports no credentials.
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        ServiceProcess service(kProgram, {"--port", "0"});
        ASSERT_GT(service.waitUntilListening(), 0);
        // stop sends the given signal; exit status 0 is expected for both signals.
        EXPECT_EQ(service.stop(signalNumber), 0);
        EXPECT_TRUE(service.waitForLogLines("stopped", 1));
        const auto lines = service.logLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.front().find("credentials for: none"), std::string::npos) << lines.front();
    }
}

TEST(EnginesLifecycleTest, RefusesToStartOnWhatItCannotUse)
{
    TempDir dir;
    const std::string notPem = dir.write("not.pem", "not a certificate");
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* says;
    };
    // Exit code 2 for the missing configuration file and the malformed --set, and 1 for the rest,
    // as listed.
    const Case cases[] = {
        {{"--port", "0", "--config", dir.file("missing.ini")}, 2, "no configuration file"},
        {{"--port", "0", "--tls-cert", notPem, "--tls-key", notPem}, 1, "cannot use the certificate"},
        {{"--port", "0", "--tls-cert", notPem}, 1, "needs both"},
        {{"--port", "0", "--database", dir.file("missing.sqlite")}, 1, ""},
        {{"--port", "0", "--set", "novalue"}, 2, "KEY=VALUE"},
    };
    // In the database case says is empty, and find locates it at position 0 in any line, so that
    // case only requires at least one log line.
    for (const Case& c : cases) {
        ServiceProcess service(kProgram, c.arguments);
        EXPECT_EQ(service.wait(), c.exitCode) << c.says;
        bool said = false;
        for (const std::string& line : service.logLines()) {
            said = said || line.find(c.says) != std::string::npos;
        }
        EXPECT_TRUE(said) << c.says;
    }
    // a port in use
    ServiceProcess first(kProgram, {"--port", "0"});
    // first keeps its port while second asks for the same one, which must make second exit with 1.
    const int port = first.waitUntilListening();
    ASSERT_GT(port, 0);
    ServiceProcess second(kProgram, {"--port", std::to_string(port)});
    EXPECT_EQ(second.wait(), 1);
}
