// lindora-translated with a translation memory (--memory): the built program on a free
// port, in front of an upstream stand-in or its glossary.

#include "FakeLibreTranslate.h"
#include "ServiceProcessSupport.h"
#include "testsupport/TempDir.h"
#include "testsupport/TermsDatabase.h"

#include <chrono>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <string>
#include <thread>

using lindora::test::FakeLibreTranslate;
using lindora::test::FormBody;
using lindora::test::PostForm;
using lindora::test::ServiceProcess;
using lindora::test::TempDir;

namespace {

// Path of the built server program, fixed at build time; every test starts it as a child process
// and talks to it over HTTP on the port it reports.
const std::string kProgram = LINDORA_TRANSLATED_PROGRAM;

// Posts the form fields text and lan to the default path and returns only the body, dropping the
// status. A refused or failed request therefore shows up as a wrong translation. The language
// defaults to "lienzh".
std::string translate(int port, const std::string& text, const std::string& language = "lienzh")
{
    return PostForm(port, FormBody({{"text", text}, {"lan", language}})).body;
}

// Posts lan, source and target to /memory and returns the whole reply, so that callers can check
// the status as well as the body ("stored\n" on success).
lindora::test::HttpReply review(int port, const std::string& language, const std::string& source,
                                const std::string& target)
{
    return PostForm(port, FormBody({{"lan", language}, {"source", source}, {"target", target}}), "/memory");
}

// The entries of a memory file as "origin language source=target use_count", in order.
std::vector<std::string> entries(const std::string& path)
{
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    // Opening read-only means a path that does not exist yet is not created. If opening or
    // preparing fails, no rows are read and the vector comes back empty, which waitForEntries
    // treats as zero entries.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "SELECT origin || ' ' || language || ' ' || source || '=' || target || ' ' || use_count "
                           "FROM memory_entries ORDER BY id",
                           -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // use_count is concatenated into the text, so a row reads like "machine dezh Hello,
            // world.=机:Hello, world. 2".
            rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
    }
    // Both calls run on every path, including the failure paths where statement is still null.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// Waits until the memory file holds count entries (the server writes them off the
// answering path).
bool waitForEntries(const std::string& path, std::size_t count)
{
    // Polls every 10 ms for at most five seconds. Each poll reopens the file, so it sees only what
    // the server has committed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The test is inequality, so a file holding more entries than expected also keeps polling
    // until the deadline and then returns false.
    while (entries(path).size() != count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// "--port 0" lets the server pick a free port, which waitUntilListening reports. The backend is
// the fake upstream, and memory is the SQLite file to learn into.
std::vector<std::string> upstreamArguments(const FakeLibreTranslate& upstream, const std::string& memory)
{
    return {"--port", "0", "--backend", "upstream", "--upstream-url", upstream.url(), "--memory", memory};
}

} // namespace

TEST(MemoryServiceTest, RepeatedSegmentsNeverReachTheUpstreamAgainNotEvenAfterACrash)
{
    TempDir dir;
    const std::string memory = dir.file("memory.sqlite");
    FakeLibreTranslate upstream;
    // Every upstream answer starts with "机:", so the fake's requestCount, not the reply, shows
    // whether a segment went upstream.
    upstream.translateWith([](const std::string& text) { return "机:" + text; });
    {
        // The inner scope ends this process's lifetime before the second server opens the same
        // memory file.
        ServiceProcess service(kProgram, upstreamArguments(upstream, memory));
        const int port = service.waitUntilListening();
        ASSERT_GT(port, 0);
        // GET /memory answers 200 only when the server was started with a memory; the plain server
        // further down gets 404.
        EXPECT_EQ(lindora::test::Get(port, "/memory").status, 200);
        EXPECT_EQ(translate(port, "Hello, world."), "机:Hello, world.");
        EXPECT_EQ(translate(port, "Hello, world."), "机:Hello, world.");
        EXPECT_EQ(upstream.requestCount(), 1u) << "the repeat came before its write, and still not upstream";
        // the memory is keyed by language: the same text in German is another segment
        EXPECT_EQ(translate(port, "Hello, world.", "dezh"), "机:Hello, world.");
        EXPECT_EQ(upstream.requestCount(), 2u);
        // what the server cannot keep (control characters) is translated, never stored
        EXPECT_EQ(translate(port, "bell\x07"), "机:bell\x07");
        ASSERT_TRUE(waitForEntries(memory, 2));
        // a crash: nothing written is lost
        ::kill(service.pid(), SIGKILL);
        EXPECT_EQ(service.wait(), -1);
    }
    // A new server on the same file must answer all three requests from the stored entries,
    // leaving the upstream count unchanged.
    ServiceProcess again(kProgram, upstreamArguments(upstream, memory));
    const int port = again.waitUntilListening();
    ASSERT_GT(port, 0);
    const std::size_t before = upstream.requestCount();
    EXPECT_EQ(translate(port, "Hello, world."), "机:Hello, world.");
    EXPECT_EQ(translate(port, "Hello, world.", "dezh"), "机:Hello, world.");
    EXPECT_EQ(translate(port, "Hello, world.", "dezh"), "机:Hello, world.");
    EXPECT_EQ(upstream.requestCount(), before);
    // A clean SIGTERM stop exits with 0, and the pending use counts are written at that point.
    EXPECT_EQ(again.stop(SIGTERM), 0);
    // each use is counted, the last ones written at the stop
    const std::vector<std::string> kept = entries(memory);
    ASSERT_EQ(kept.size(), 2u);
    // Only a prefix is checked for the lienzh entry, so its use count is not pinned. Worked
    // example for the dezh entry: it is learned with 0 uses, then hit twice after the restart,
    // giving 2.
    EXPECT_EQ(kept[0].rfind("machine lienzh Hello, world.=机:Hello, world. ", 0), 0u) << kept[0];
    EXPECT_EQ(kept[1], "machine dezh Hello, world.=机:Hello, world. 2");
}

TEST(MemoryServiceTest, AReviewedTranslationWinsOverTheUpstreamForExactlyThatSegment)
{
    TempDir dir;
    const std::string memory = dir.file("memory.sqlite");
    FakeLibreTranslate upstream;
    upstream.translateWith([](const std::string& text) { return "机:" + text; });
    {
        ServiceProcess service(kProgram, upstreamArguments(upstream, memory));
        const int port = service.waitUntilListening();
        ASSERT_GT(port, 0);
        EXPECT_EQ(translate(port, "Good morning."), "机:Good morning.");
        // A review of a segment already learned from the upstream takes over its answer at once.
        const auto stored = review(port, "lienzh", "Good morning.", "早上好。");
        EXPECT_EQ(stored.status, 200);
        EXPECT_EQ(stored.body, "stored\n");
        EXPECT_EQ(translate(port, "Good morning."), "早上好。");
        // a second review replaces the first
        EXPECT_EQ(review(port, "lienzh", "Good morning.", "早安。").status, 200);
        EXPECT_EQ(translate(port, "Good morning."), "早安。");
        // Both near misses go upstream: a missing final period, or another language code, is
        // another key. So the count rises by exactly 2.
        const std::size_t before = upstream.requestCount();
        EXPECT_EQ(translate(port, "Good morning"), "机:Good morning");
        EXPECT_EQ(translate(port, "Good morning.", "fr"), "机:Good morning.");
        EXPECT_EQ(upstream.requestCount(), before + 2);
        EXPECT_EQ(service.stop(SIGTERM), 0);
    }
    // After a clean stop, a fresh server on the same file still answers with the second review.
    ServiceProcess again(kProgram, upstreamArguments(upstream, memory));
    const int port = again.waitUntilListening();
    ASSERT_GT(port, 0);
    EXPECT_EQ(translate(port, "Good morning."), "早安。");
}

TEST(MemoryServiceTest, WithTheGlossaryOnlyReviewedTranslationsAreKept)
{
    TempDir dir;
    const std::string memory = dir.file("memory.sqlite");
    const std::string terms = dir.file("terms.sqlite");
    ASSERT_EQ(lindora::test::WriteTermsDatabase(
                  terms, "INSERT INTO 词汇表 VALUES (1, 'apple pie', '苹果派', '英语', '通用', '中国大陆');"),
              "");
    // No upstream backend is given: translations come from the terms database, which replaces
    // "apple pie" in place.
    ServiceProcess service(kProgram, {"--port", "0", "--database", terms, "--memory", memory});
    const int port = service.waitUntilListening();
    ASSERT_GT(port, 0);
    EXPECT_EQ(translate(port, "I like apple pie."), "I like 苹果派.");
    EXPECT_EQ(review(port, "lienzh", "I like apple pie.", "我喜欢苹果派。").status, 200);
    EXPECT_EQ(translate(port, "I like apple pie."), "我喜欢苹果派。");
    EXPECT_EQ(translate(port, "You like apple pie."), "You like 苹果派.");
    EXPECT_EQ(service.stop(SIGTERM), 0);
    // Neither glossary output was stored; only the review is kept. Its use count is 1 from the
    // single hit on the reviewed segment.
    EXPECT_EQ(entries(memory), (std::vector<std::string>{"reviewed lienzh I like apple pie.=我喜欢苹果派。 1"}));
}

TEST(MemoryServiceTest, RefusesReviewsItCannotKeepWithAReason)
{
    TempDir dir;
    const std::string memory = dir.file("memory.sqlite");
    ServiceProcess service(kProgram, {"--port", "0", "--memory", memory});
    const int port = service.waitUntilListening();
    ASSERT_GT(port, 0);
    // Each case sends a raw form body to /memory and expects 400 with a specific one-line reason.
    // A blank source gets the same reason as a control character.
    const struct {
        const char* what;
        std::string body;
        int status;
        std::string reply;
    } cases[] = {
        {"no lan", "source=a&target=b", 400, "missing field: lan\n"},
        {"no source", "lan=lienzh&target=b", 400, "missing field: source\n"},
        {"no target", "lan=lienzh&source=a", 400, "missing field: target\n"},
        {"unknown language", "lan=xx&source=a&target=b", 400, "unknown language code\n"},
        {"blank source", "lan=lienzh&source=%20%20&target=b", 400,
         "source and target must hold text without control characters\n"},
        {"control character", "lan=lienzh&source=a%01&target=b", 400,
         "source and target must hold text without control characters\n"},
        {"not UTF-8", "lan=lienzh&source=a%FF&target=b", 400, "source and target must be UTF-8\n"},
    };
    for (const auto& c : cases) {
        const auto reply = PostForm(port, c.body, "/memory");
        EXPECT_EQ(reply.status, c.status) << c.what;
        EXPECT_EQ(reply.body, c.reply) << c.what;
    }
    // A plain httplib client is used because the PUT needs a method the helpers do not send. The
    // 405 reply names the methods the path takes.
    httplib::Client client("127.0.0.1", port);
    const auto put = client.Put("/memory", "x", "text/plain");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 405);
    EXPECT_EQ(put->get_header_value("Allow"), "GET, POST");
    EXPECT_EQ(service.stop(SIGTERM), 0);
    // Nothing from the refused requests reached the file.
    EXPECT_TRUE(entries(memory).empty());

    // a server without a memory says so, and a client sends it nothing
    ServiceProcess plain(kProgram, {"--port", "0"});
    const int plainPort = plain.waitUntilListening();
    ASSERT_GT(plainPort, 0);
    EXPECT_EQ(lindora::test::Get(plainPort, "/memory").status, 404);
    EXPECT_EQ(review(plainPort, "lienzh", "a", "b").status, 404);
}

// A valid SQLite file with the terms tables but no memory table is given as the memory. The server
// never listens (port 0), exits with 1 and logs why.
TEST(MemoryServiceTest, RefusesAFileThatIsNotATranslationMemory)
{
    TempDir dir;
    const std::string terms = dir.file("terms.sqlite");
    ASSERT_EQ(lindora::test::WriteTermsDatabase(terms, ""), "");
    ServiceProcess service(kProgram, {"--port", "0", "--memory", terms});
    EXPECT_EQ(service.waitUntilListening(), 0);
    EXPECT_EQ(service.wait(), 1);
    EXPECT_TRUE(service.waitForLogLines("is not a translation memory", 1));
}
