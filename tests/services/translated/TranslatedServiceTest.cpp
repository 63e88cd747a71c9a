// lindora-translated as the program runs it: the built binary started as a child
// process on a free port, talked to over HTTP on 127.0.0.1.

#include "ServiceProcessSupport.h"
#include "testsupport/TempDir.h"

#include <atomic>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using lindora::test::ServiceProcess;
using lindora::test::TempDir;

namespace {

const std::string kProgram = LINDORA_TRANSLATED_PROGRAM;

std::string writeTerms(const TempDir& dir)
{
    const std::string path = dir.file("terms.sqlite");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(
        db,
        "CREATE TABLE 词汇表 (编号 INTEGER PRIMARY KEY, 单词 TEXT, 词义 TEXT, 语种 TEXT, 类别 TEXT, 地域 "
        "TEXT);"
        "INSERT INTO 词汇表 VALUES (1, 'apple', '苹果', '英语', '通用', '中国大陆');"
        "INSERT INTO 词汇表 VALUES (2, 'apple pie', '苹果派', '英语', '通用', '中国大陆');"
        "INSERT INTO 词汇表 VALUES (3, 'server', '服务器', '英语', '计算机', '中国大陆');"
        "INSERT INTO 词汇表 VALUES (4, 'Apfel', '苹果(德)', '德语', '通用', '中国大陆');",
        nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

std::string repeat(std::string_view piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

struct Reply {
    int status = 0;
    std::string body;
    std::string contentType;
};

Reply post(int port, const std::string& body, const std::string& path = "/langtext")
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    const auto result = client.Post(path, body, "application/x-www-form-urlencoded");
    if (!result) {
        return {};
    }
    return {result->status, result->body, result->get_header_value("Content-Type")};
}

class GlossaryServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_service = std::make_unique<ServiceProcess>(
            kProgram, std::vector<std::string>{"--port", "0", "--database", writeTerms(m_dir)});
        m_port = m_service->waitUntilListening();
        ASSERT_GT(m_port, 0) << "the service did not start";
    }

    TempDir m_dir;
    std::unique_ptr<ServiceProcess> m_service;
    int m_port = 0;
};

TEST_F(GlossaryServiceTest, TranslatesKnownTermsAsUtf8PlainText)
{
    const Reply reply = post(m_port, "text=I%20like%20Apple%20Pie%20on%20the%20server.&lan=lienzh");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "I like 苹果派 on the 服务器.");
    EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
    EXPECT_EQ(post(m_port, "text=Apfel%20apple&lan=dezh").body, "苹果(德) apple");
    EXPECT_TRUE(m_service->waitForLogLines("POST /langtext 200", 2));
    EXPECT_TRUE(m_service->waitForLogLines("lan=dezh", 1));
    EXPECT_EQ(m_service->stop(SIGTERM), 0);
}

TEST_F(GlossaryServiceTest, AnswersBadInputClearlyAndKeepsServing)
{
    const std::string limitBody = "lan=lienzh&text=" + std::string(1024 * 1024 - 16, 'a');
    ASSERT_EQ(limitBody.size(), 1024u * 1024u);
    const struct {
        const char* what;
        std::string body;
        int status;
        std::string reply;
    } cases[] = {
        {"missing text", "lan=lienzh", 400, "missing field: text\n"},
        {"missing lan", "text=apple", 400, "missing field: lan\n"},
        {"empty body", "", 400, "missing field: text\n"},
        {"not a form", "{\"text\":\"apple\"}", 400, "missing field: text\n"},
        {"invalid escapes", "text=100%25%20apple%ZZ%4%&lan=lienzh", 200, "100% 苹果%ZZ%4%"},
        {"unknown language", "text=apple%20pie&lan=xx", 200, "苹果派"},
        {"empty text", "text=&lan=lienzh", 200, ""},
        {"paragraph over 8 KiB encoded", "lan=lienzh&text=" + repeat("%E4%BD%A0", 4000), 200,
         repeat("你", 4000)},
        {"body of exactly 1 MiB", limitBody, 200, std::string(1024 * 1024 - 16, 'a')},
        // no reason in the body: the program would show it as the translation
        {"body over 1 MiB", limitBody + "a", 413, ""},
        {"body of 3 MiB", limitBody + limitBody + limitBody, 413, ""},
        {"undecodable bytes", "text=apple%FF%C0&lan=lienzh", 200, "苹果\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const Reply reply = post(m_port, c.body);
        EXPECT_EQ(reply.status, c.status) << c.what;
        if (c.reply.size() > 200) {
            EXPECT_TRUE(reply.body == c.reply) << c.what << ": " << reply.body.size() << " bytes";
        } else {
            EXPECT_EQ(reply.body, c.reply) << c.what;
        }
    }
    const Reply wrongPath = post(m_port, "text=apple&lan=lienzh", "/translate");
    EXPECT_EQ(wrongPath.status, 404);
    httplib::Client client("127.0.0.1", m_port);
    const auto get = client.Get("/langtext");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405);

    // still serving, and every request above is one line of the log
    EXPECT_EQ(post(m_port, "text=apple&lan=lienzh").body, "苹果");
    EXPECT_TRUE(m_service->waitForLogLines("/langtext", std::size(cases) + 2));
    EXPECT_TRUE(m_service->waitForLogLines(" 413 ", 2));
    EXPECT_TRUE(m_service->waitForLogLines("(request body over 1048576 bytes)", 2));
    EXPECT_TRUE(m_service->waitForLogLines("(missing field: lan)", 1));
    for (const auto& line : m_service->logLines()) {
        EXPECT_EQ(line.find("apple"), std::string::npos) << "request text in the log: " << line;
    }
    EXPECT_EQ(m_service->stop(SIGINT), 0);
}

TEST_F(GlossaryServiceTest, ServesConcurrentClients)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 8; ++t) {
        clients.emplace_back([&, t] {
            httplib::Client client("127.0.0.1", m_port);
            for (int i = 0; i < 25; ++i) {
                const std::string n = std::to_string(t * 100 + i);
                const auto reply = client.Post("/langtext", "text=apple%20" + n + "&lan=lienzh",
                                               "application/x-www-form-urlencoded");
                if (!reply || reply->status != 200 || reply->body != "苹果 " + n) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& c : clients) {
        c.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(m_service->waitForLogLines("POST /langtext 200", 200));
}

// Peers that send part of a request and then wait (a broken client, a scan) hold
// only their own connections: another client's request is answered meanwhile.
TEST_F(GlossaryServiceTest, HalfSentRequestsDoNotHoldUpOtherClients)
{
    std::vector<int> peers;
    for (int i = 0; i < 40; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const std::string half = i % 2 == 0 ? "POST /langtext HTTP/1.1\r\nHost: x\r\nContent-Le"
                                            : "POST /langtext HTTP/1.1\r\nContent-Length: 100\r\n\r\ntext=ap";
        ASSERT_EQ(::send(fd, half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));
        peers.push_back(fd);
    }
    // Well below the time a server waits on a silent peer before it gives up.
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(2, 0);
    const auto reply = client.Post("/langtext", "text=apple&lan=lienzh", "application/x-www-form-urlencoded");
    ASSERT_TRUE(reply) << "no answer while half-sent requests are open";
    EXPECT_EQ(reply->body, "苹果");
    for (const int fd : peers) {
        ::close(fd);
    }
}

TEST(TranslatedProgramTest, WithoutDatabaseAnswersTheTextUnchanged)
{
    ServiceProcess service(kProgram, {"--port", "0"});
    const int port = service.waitUntilListening();
    ASSERT_GT(port, 0);
    EXPECT_EQ(post(port, "text=apple%20%E4%BD%A0%F0%9F%98%80&lan=lienzh").body, "apple 你😀");
    EXPECT_EQ(service.stop(SIGTERM), 0);
    EXPECT_TRUE(service.waitForLogLines("stopped", 1));
}

TEST(TranslatedProgramTest, RefusesToStartOnBadOptions)
{
    TempDir dir;
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    } cases[] = {
        {"missing database", {"--port", "0", "--database", dir.file("none.sqlite")}, 1, "none.sqlite"},
        {"upstream without url", {"--port", "0", "--backend", "upstream"}, 2, "--upstream-url"},
        {"bad upstream url",
         {"--port", "0", "--backend", "upstream", "--upstream-url", "x"},
         2,
         "upstream URL"},
        {"unknown backend", {"--backend", "magic"}, 105, "magic"},
        {"port out of range", {"--port", "70000"}, 105, "70000"},
        {"bad allow-list entry", {"--port", "0", "--allow", "10.0.0.0/33"}, 2, "10.0.0.0/33"},
        {"seed without database", {"--port", "0", "--seed", dir.file("seed.sqlite")}, 105, "--database"},
        {"unreadable seed",
         {"--port", "0", "--database", dir.file("new.sqlite"), "--seed", dir.file("no-seed.sqlite")},
         1,
         "no-seed.sqlite"},
    };
    for (const auto& c : cases) {
        ServiceProcess service(kProgram, c.arguments);
        const int exitCode = service.wait();
        EXPECT_NE(exitCode, 0) << c.what;
        if (c.exitCode != 105) {
            EXPECT_EQ(exitCode, c.exitCode) << c.what;
        }
        bool mentioned = false;
        for (const auto& line : service.logLines()) {
            mentioned = mentioned || line.find(c.message) != std::string::npos;
        }
        EXPECT_TRUE(mentioned) << c.what;
    }

    ServiceProcess first(kProgram, {"--port", "0"});
    const int port = first.waitUntilListening();
    ASSERT_GT(port, 0);
    ServiceProcess second(kProgram, {"--port", std::to_string(port)});
    EXPECT_EQ(second.wait(), 1);
    EXPECT_EQ(first.stop(SIGTERM), 0);
}

TEST(TranslatedProgramTest, ServesOnlyTheAllowedClients)
{
    {
        ServiceProcess service(kProgram, {"--port", "0", "--allow", "10.9.8.7"}); // listed, never contacted
        const int port = service.waitUntilListening();
        ASSERT_GT(port, 0);
        const Reply refused = post(port, "text=apple&lan=lienzh");
        EXPECT_EQ(refused.status, 403);
        EXPECT_EQ(refused.body, "client address not allowed\n");
        EXPECT_TRUE(service.waitForLogLines("POST /langtext 403", 1));
        EXPECT_TRUE(service.waitForLogLines("(client address not allowed)", 1));
    }
    ServiceProcess service(kProgram, {"--port", "0", "--allow", "10.9.8.7", "--allow", "127.0.0.0/8"});
    const int port = service.waitUntilListening();
    ASSERT_GT(port, 0);
    EXPECT_EQ(post(port, "text=apple&lan=lienzh").status, 200);
}

TEST(TranslatedProgramTest, SeedsAMissingDatabaseAndKeepsItAfterwards)
{
    TempDir dir;
    const std::string seed = writeTerms(dir);
    const std::string database = dir.file("state.sqlite");
    {
        ServiceProcess service(kProgram, {"--port", "0", "--database", database, "--seed", seed});
        const int port = service.waitUntilListening();
        ASSERT_GT(port, 0);
        EXPECT_EQ(post(port, "text=apple&lan=lienzh").body, "苹果");
        EXPECT_TRUE(service.waitForLogLines("created from " + seed, 1));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "UPDATE 词汇表 SET 词义='苹果（团队）' WHERE 单词='apple'", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    ServiceProcess service(kProgram, {"--port", "0", "--database", database, "--seed", seed});
    const int port = service.waitUntilListening();
    ASSERT_GT(port, 0);
    EXPECT_EQ(post(port, "text=apple&lan=lienzh").body, "苹果（团队）");
}

// A LibreTranslate-compatible server for the upstream backend: it records every
// request body and answers with whatever the test set.
class FakeLibreTranslate final {
public:
    FakeLibreTranslate()
    {
        m_server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            m_paths.push_back(request.path);
            m_bodies.push_back(request.body);
            m_contentTypes.push_back(request.get_header_value("Content-Type"));
            response.status = m_status;
            response.set_content(m_reply, "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() is lost on a server that is not running yet
        while (!m_server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~FakeLibreTranslate()
    {
        m_server.stop();
        m_thread.join();
    }

    void answer(int status, std::string reply)
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_reply = std::move(reply);
    }
    std::string url(const std::string& prefix = "") const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + prefix;
    }
    std::vector<std::string> bodies() const
    {
        std::lock_guard lock(m_mutex);
        return m_bodies;
    }
    std::vector<std::string> paths() const
    {
        std::lock_guard lock(m_mutex);
        return m_paths;
    }
    std::vector<std::string> contentTypes() const
    {
        std::lock_guard lock(m_mutex);
        return m_contentTypes;
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    int m_status = 200;
    std::string m_reply = R"({"translatedText":"\u4f60\u597d\uff0c\u4e16\u754c"})";
    std::vector<std::string> m_paths;
    std::vector<std::string> m_bodies;
    std::vector<std::string> m_contentTypes;
};

TEST(UpstreamServiceTest, ForwardsToLibreTranslateWithMappedLanguages)
{
    FakeLibreTranslate upstream;
    ServiceProcess service(kProgram,
                           {"--port", "0", "--backend", "upstream", "--upstream-url", upstream.url("/lt/")});
    const int port = service.waitUntilListening();
    ASSERT_GT(port, 0);

    const std::pair<const char*, const char*> languages[] = {
        {"lienzh", "en"}, {"dezh", "de"}, {"eszh", "es"}, {"fr", "fr"}, {"ja", "ja"}, {"xx", "xx"},
    };
    for (const auto& [code, mapped] : languages) {
        const Reply reply = post(port, std::string("text=Hello%2C%20%22world%22%0A%E4%BD%A0.&lan=") + code);
        EXPECT_EQ(reply.status, 200) << code;
        EXPECT_EQ(reply.body, "你好，世界") << code;
        EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
        ASSERT_FALSE(upstream.bodies().empty());
        EXPECT_EQ(upstream.bodies().back(), std::string(R"({"q":"Hello, \"world\"\n你.","source":")") +
                                                mapped + R"(","target":"zh","format":"text"})");
    }
    EXPECT_EQ(upstream.paths().front(), "/lt/translate");
    EXPECT_EQ(upstream.contentTypes().front(), "application/json");

    // bad input is answered by the server itself and never reaches the upstream
    const std::size_t forwarded = upstream.bodies().size();
    EXPECT_EQ(post(port, "lan=lienzh").status, 400);
    EXPECT_EQ(post(port, "text=a").status, 400);
    EXPECT_EQ(post(port, "lan=lienzh&text=" + std::string(1024 * 1024, 'a')).status, 413);
    EXPECT_EQ(upstream.bodies().size(), forwarded);
    // undecodable bytes still make valid JSON
    EXPECT_EQ(post(port, "text=a%FFb&lan=lienzh").status, 200);
    EXPECT_EQ(upstream.bodies().back(), R"({"q":"a)"
                                        "\xEF\xBF\xBD"
                                        R"(b","source":"en","target":"zh","format":"text"})");
    EXPECT_EQ(service.stop(SIGTERM), 0);
}

TEST(UpstreamServiceTest, AnswersAnEmptyBadGatewayWhenTheUpstreamFails)
{
    FakeLibreTranslate upstream;
    ServiceProcess service(kProgram, {"--port", "0", "--backend", "upstream", "--upstream-url",
                                      upstream.url(), "--upstream-timeout", "2"});
    const int port = service.waitUntilListening();
    ASSERT_GT(port, 0);

    const struct {
        int status;
        const char* reply;
        const char* logged;
    } failures[] = {
        {400, R"({"error":"en is not supported"})", "upstream answered 400: en is not supported"},
        {500, "<html>500 Internal Server Error</html>", "upstream answered 500"},
        {200, R"({"detectedLanguage":"en"})", "no translatedText"},
        {200, "not json", "no translatedText"},
    };
    for (const auto& f : failures) {
        upstream.answer(f.status, f.reply);
        const Reply reply = post(port, "text=Hello&lan=lienzh");
        EXPECT_EQ(reply.status, 502) << f.reply;
        EXPECT_EQ(reply.body, "") << f.reply; // the program shows its reminder for an empty reply
        EXPECT_TRUE(service.waitForLogLines(f.logged, 1)) << f.logged;
    }
    EXPECT_EQ(service.stop(SIGTERM), 0);
}

TEST(UpstreamServiceTest, AnswersAnEmptyBadGatewayWhenTheUpstreamIsDown)
{
    int closedPort = 0;
    {
        FakeLibreTranslate gone;
        closedPort = std::stoi(gone.url().substr(gone.url().rfind(':') + 1));
    }
    ServiceProcess service(kProgram, {"--port", "0", "--backend", "upstream", "--upstream-url",
                                      "http://127.0.0.1:" + std::to_string(closedPort)});
    const int port = service.waitUntilListening();
    ASSERT_GT(port, 0);
    const Reply reply = post(port, "text=Hello&lan=lienzh");
    EXPECT_EQ(reply.status, 502);
    EXPECT_EQ(reply.body, "");
    EXPECT_TRUE(service.waitForLogLines("POST /langtext 502", 1));
    EXPECT_EQ(service.stop(SIGINT), 0);
}

} // namespace
