// scripts/run.sh as a user runs it, with the services built here and a stand-in in the
// program's place that asks both services once they are said to be up.
#include "testsupport/TempDir.h"
#include "testsupport/TermsDatabase.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <sqlite3.h>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lindora::test {
namespace {

namespace fs = std::filesystem;

constexpr int kStarts = 20;

// Terms both services can tell apart: "ledger" is written only by the killed run.
constexpr const char* kRows =
    "INSERT INTO 词汇表(单词,词义,语种,类别,地域) VALUES('bank','银行','英语','通用','中国大陆');";

// The program's stand-in: one translation through lindora-translated and one connection to
// lindora-dictd, at the ports run.sh hands it; what the translation gave goes to $STUB_OUT.
constexpr const char* kStub = R"(#!/usr/bin/env bash
set -u
reply=$(curl -sS --max-time 20 --data 'text=bank%20ledger&lan=lienzh' \
    "http://127.0.0.1:$LINDORA_TRANSLATED_PORT/langtext") || exit 3
exec 3<>"/dev/tcp/127.0.0.1/$LINDORA_DICTD_PORT" || exit 4
printf '%s' "$reply" > "$STUB_OUT"
)";

std::string shellQuoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

struct ScriptRun {
    int status = -1;
    std::string output;
};

class RunScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_stub = m_dir.write("stub.sh", kStub);
        fs::permissions(m_stub, fs::perms::owner_all);
        m_seed = m_dir.file("seed.sqlite");
        ASSERT_EQ(WriteTermsDatabase(m_seed, kRows), "");
    }

    // run.sh over the folder: the database there, logs there, ports picked free.
    ScriptRun runScript(const fs::path& folder, const std::string& translatedPort = "0")
    {
        const std::string log = (folder / "run-sh.out").string();
        const std::string command =
            "cd " + shellQuoted(LINDORA_SOURCE_DIR) + " && env LINDORA_RUN_PREBUILT=1 LINDORA_BUILD_DIR=" +
            shellQuoted(LINDORA_BINARY_DIR) + " LINDORA_RUN_DIR=" + shellQuoted(folder.string()) +
            " LINDORA_TERMS_DB=" + shellQuoted((folder / "terms.sqlite").string()) + " LINDORA_SEED_DB=" +
            shellQuoted(m_seed) + " LINDORA_DICTD_PORT=0 LINDORA_TRANSLATED_PORT=" + translatedPort +
            " LINDORA_SERVICE_WAIT=60 LINDORA_PROGRAM=" + shellQuoted(m_stub) + " STUB_OUT=" +
            shellQuoted((folder / "stub.out").string()) + " bash scripts/run.sh >" + shellQuoted(log) + " 2>&1";
        const int status = std::system(command.c_str());
        ScriptRun run;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.output = readFile(log);
        return run;
    }

    static std::string readFile(const fs::path& path)
    {
        std::string bytes;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
                bytes.append(buffer, n);
            }
            std::fclose(f);
        }
        return bytes;
    }

    TempDir m_dir;
    std::string m_stub;
    std::string m_seed;
};

// What a run ended by a signal leaves: its last transactions only in the write-ahead log
// (with the log's index beside it), which the next opener must fold back in.
void LeaveKilledRun(const std::string& path)
{
    ASSERT_EQ(WriteTermsDatabase(path, kRows), "");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr);
        for (int i = 0; i < 200; ++i) {
            const std::string row = "INSERT INTO 词汇表(单词,词义,语种,类别,地域) VALUES('filler" +
                                    std::to_string(i) + "','填充','英语','通用','中国大陆');";
            sqlite3_exec(db, row.c_str(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(db,
                     "INSERT INTO 词汇表(单词,词义,语种,类别,地域) "
                     "VALUES('ledger','分类账','英语','会计','中国大陆');",
                     nullptr, nullptr, nullptr);
        ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::error_code error;
    ASSERT_GT(fs::file_size(path + "-wal", error), 0u) << "the killed run left no write-ahead log";
    ASSERT_TRUE(fs::exists(path + "-shm"));
}

void CopyDatabase(const fs::path& from, const fs::path& to)
{
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path source = from.string() + suffix;
        if (fs::exists(source)) {
            fs::copy_file(source, to.string() + suffix);
        }
    }
}

enum class Start { AfterKilledRun, OnExistingFile, FromSeed };

struct StartCase {
    Start start;
    const char* name;
    const char* expected; // what the stand-in's translation must show

    friend void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }
};

class RunScriptStarts : public RunScript, public ::testing::WithParamInterface<StartCase> {};

TEST_P(RunScriptStarts, BothServicesStartEveryTimeBeforeTheProgram)
{
    const StartCase& c = GetParam();
    const fs::path fixture = m_dir.path() / "fixture.sqlite";
    switch (c.start) {
    case Start::AfterKilledRun:
        LeaveKilledRun(fixture.string());
        break;
    case Start::OnExistingFile:
        ASSERT_EQ(WriteTermsDatabase(fixture.string(), kRows), "");
        break;
    case Start::FromSeed:
        break; // no database: both services make it from the seed at the same moment
    }
    for (int i = 0; i < kStarts; ++i) {
        const fs::path folder = m_dir.path() / ("start" + std::to_string(i));
        fs::create_directories(folder);
        if (c.start != Start::FromSeed) {
            CopyDatabase(fixture, folder / "terms.sqlite");
        }
        const ScriptRun run = runScript(folder);
        ASSERT_EQ(run.status, 0) << c.name << ", start " << i << ":\n"
                                 << run.output << "\ndictd.log:\n"
                                 << readFile(folder / "dictd.log") << "\ntranslated.log:\n"
                                 << readFile(folder / "translated.log");
        EXPECT_EQ(readFile(folder / "stub.out"), c.expected) << c.name << ", start " << i;
        // The services end with the program.
        EXPECT_NE(readFile(folder / "translated.log").find("stopped"), std::string::npos);
        fs::remove_all(folder);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, RunScriptStarts,
    ::testing::Values(StartCase{Start::AfterKilledRun, "after a killed run", "银行 分类账"},
                      StartCase{Start::OnExistingFile, "on an existing file", "银行 ledger"},
                      StartCase{Start::FromSeed, "from the seed", "银行 ledger"}),
    [](const ::testing::TestParamInfo<StartCase>& info) {
        switch (info.param.start) {
        case Start::AfterKilledRun:
            return std::string("AfterKilledRun");
        case Start::OnExistingFile:
            return std::string("OnExistingFile");
        case Start::FromSeed:
            return std::string("FromSeed");
        }
        return std::string();
    });

// A port that something else holds: lindora-translated cannot listen there.
class HeldPort final {
public:
    HeldPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(m_fd, 1) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    ~HeldPort() { ::close(m_fd); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

TEST_F(RunScript, AServiceThatDoesNotStartIsShownWithItsLogAndNothingElseStarts)
{
    const HeldPort held;
    ASSERT_GT(held.port(), 0);
    const fs::path folder = m_dir.path() / "held";
    fs::create_directories(folder);
    const ScriptRun run = runScript(folder, std::to_string(held.port()));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("run: lindora-translated did not start; the last lines of"), std::string::npos)
        << run.output;
    // the service's own words, as its log has them
    EXPECT_NE(run.output.find("    lindora-translated: "), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(folder / "stub.out")) << "the program started against a missing service";
    // lindora-dictd, which did start, was stopped again
    EXPECT_NE(readFile(folder / "dictd.log").find("stopping on SIGTERM"), std::string::npos);
}

} // namespace
} // namespace lindora::test
