// Load test of lindora-dictd over the full seed terminology, bounded in time:
// 8 clients x 10,000 mixed operations (default slice, exact lookups, 模糊查询, inserts,
// deletes), one client (a separate process) killed with SIGKILL midway, and the service
// itself killed with SIGKILL and restarted once while the others keep going. Reports
// lost rows (committed with "1" but missing afterwards: must be 0), wrong replies (a
// reply that arrived but does not match the data: must be 0) and the service's peak
// memory (VmHWM) and the latency of the page's start-up query (query, read all, close)
// under that load, with the service's limits on (their defaults).
//
//   build-x/bench/bench_DictdLoad [clients] [operations per client] [time limit s]
//
// Not a Google Benchmark: it runs once and prints its figures; exit code 1 when rows
// were lost or replies were wrong.
#include "DictdBenchSupport.h"
#include "dictionary/RemoteDbClient.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace lindora;
using Clock = std::chrono::steady_clock;

const std::vector<int> kAllFields = {1, 2, 3, 4, 5, 6};

struct Expectations {
    std::vector<std::string> slice; // the default slice, 99 rows x 6 values
    std::vector<std::string> words;
    std::map<std::string, std::vector<std::string>> rows; // word -> its rows, sorted
    std::vector<std::string> pieces;
};

std::vector<std::vector<std::string>> select(sqlite3* db, const std::string& sql)
{
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const auto* t = sqlite3_column_text(stmt, c);
            row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
        }
        out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
}

// Rows as the client gives them back, grouped per row and sorted, for comparison
// independent of row order.
std::vector<std::string> normalise(const std::vector<std::string>& values)
{
    std::vector<std::string> rows;
    for (std::size_t i = 0; i + 6 <= values.size(); i += 6) {
        std::string row;
        for (std::size_t k = 0; k < 6; ++k) {
            row += values[i + k] + '\x1f';
        }
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

Expectations expectations(const std::string& database, int port)
{
    // what the service answers before any load, read through the client itself, checked
    // against the file for row counts
    Expectations e;
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (auto& r :
         select(db, "SELECT 单词 FROM 词汇表 WHERE instr(单词,'''')=0 ORDER BY random() LIMIT 500")) {
        e.words.push_back(r[0]);
    }
    sqlite3_close(db);
    RemoteDbClient client;
    client.Connect("127.0.0.1", port, 60000);
    auto readAll = [&](const std::string& statement) {
        const int rs = client.Query(statement);
        std::vector<std::string> values;
        client.ReadAll(rs, kAllFields, values);
        client.CloseRecordSet(rs);
        return values;
    };
    e.slice = readAll("SELECT * FROM 词汇表 WHERE 编号>435468 and 编号<435568");
    for (const auto& w : e.words) {
        e.rows[w] = normalise(readAll("SELECT * FROM 词汇表 WHERE 单词='" + w + "'"));
        if (w.size() >= 5 && w.find_first_of("%_") == std::string::npos) {
            e.pieces.push_back(w.substr(1, 3));
        }
    }
    return e;
}

struct Tally {
    std::atomic<long> operations{0};
    std::atomic<long> requests{0};
    std::atomic<long> wrong{0};
    std::atomic<long> interrupted{0}; // failed because the connection went away
    std::mutex mutex;
    std::vector<double> pageQueryMs; // answered page queries
};

// Where a client reports its committed and deleted rows as they happen.
class Ledger {
public:
    virtual ~Ledger() = default;
    virtual void committed(const std::string& word) = 0;
    virtual void deleted(const std::string& word) = 0;
    virtual void uncertain(const std::string& word) = 0;
    virtual void progress(long done) = 0;
};

class MemoryLedger final : public Ledger {
public:
    void committed(const std::string& w) override
    {
        std::lock_guard l(m);
        live.insert(w);
    }
    void deleted(const std::string& w) override
    {
        std::lock_guard l(m);
        live.erase(w);
        gone.insert(w);
    }
    void uncertain(const std::string& w) override
    {
        std::lock_guard l(m);
        live.erase(w);
        gone.erase(w);
    }
    void progress(long) override {}

    std::mutex m;
    std::set<std::string> live, gone;
};

// The killed client's ledger: lines on a pipe, read by the parent.
class PipeLedger final : public Ledger {
public:
    explicit PipeLedger(int fd) : m_fd(fd) {}
    void committed(const std::string& w) override { put("C " + w); }
    void deleted(const std::string& w) override { put("D " + w); }
    void uncertain(const std::string& w) override { put("U " + w); }
    void progress(long done) override { put("P " + std::to_string(done)); }

private:
    void put(std::string line)
    {
        line += '\n';
        [[maybe_unused]] const ssize_t n = ::write(m_fd, line.data(), line.size());
    }
    int m_fd;
};

void runClient(int id, int port, long operations, Clock::time_point deadline, const Expectations& e,
               Ledger& ledger, Tally& tally, const std::atomic<long>* restarting)
{
    RemoteDbClient client;
    auto connect = [&] {
        client.Close();
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < until && !client.Connect("127.0.0.1", port, 10000)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    connect();
    std::mt19937 random(static_cast<unsigned>(id) * 7919u + 1u);
    std::vector<std::string> mine; // committed, not deleted
    long next = 0;
    for (long i = 0; i < operations && Clock::now() < deadline; ++i) {
        const int kind = static_cast<int>(i % 50);
        bool ok = true;
        bool replied = true;
        std::string word;
        auto query = [&](const std::string& statement, std::vector<std::string>& values) {
            tally.requests += 3;
            const int rs = client.Query(statement);
            if (rs == 0) {
                return false;
            }
            const bool read = client.ReadAll(rs, kAllFields, values);
            client.CloseRecordSet(rs);
            return read;
        };
        if (kind < 20) {
            std::vector<std::string> values;
            const auto start = Clock::now();
            replied = query("SELECT * FROM 词汇表 WHERE 编号>435468 and 编号<435568", values);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            ok = values == e.slice;
            if (ok) {
                std::lock_guard lock(tally.mutex);
                tally.pageQueryMs.push_back(ms);
            }
        } else if (kind < 35) {
            const auto& w = e.words[random() % e.words.size()];
            std::vector<std::string> values;
            replied = query("SELECT * FROM 词汇表 WHERE 单词='" + w + "'", values);
            ok = normalise(values) == e.rows.at(w);
        } else if (kind == 35) {
            const auto& piece = e.pieces[random() % e.pieces.size()];
            std::vector<std::string> values;
            replied = query("SELECT TOP 100 * FROM 词汇表 WHERE 单词 LIKE'%" + piece + "%'", values);
            ok = !values.empty() && values.size() <= 600 && values.size() % 6 == 0;
            for (std::size_t r = 1; ok && r < values.size(); r += 6) {
                std::string term = values[r];
                std::string p = piece;
                std::transform(term.begin(), term.end(), term.begin(), ::tolower);
                std::transform(p.begin(), p.end(), p.begin(), ::tolower);
                ok = term.find(p) != std::string::npos || term.find('?') != std::string::npos;
            }
        } else if (kind < 46 || mine.empty()) {
            word = "load-" + std::to_string(id) + "-" + std::to_string(next++);
            tally.requests += 1;
            replied = ok = client.Execute("insert into 词汇表(单词,词义,语种,类别,地域) values('" + word +
                                          "','负载','英语','通用','中国大陆')");
            if (ok) {
                ledger.committed(word);
                mine.push_back(word);
            }
        } else {
            word = mine.front();
            tally.requests += 1;
            replied = ok = client.Execute("delete * from 词汇表 where 单词='" + word + "'");
            if (ok) {
                ledger.deleted(word);
                mine.erase(mine.begin());
            }
        }
        ++tally.operations;
        if (!ok) {
            if (!client.IsConnected() || (restarting && restarting->load())) {
                // the service went away under this operation: its effect is unknown
                ++tally.interrupted;
                if (!word.empty()) {
                    ledger.uncertain(word);
                    mine.erase(std::remove(mine.begin(), mine.end(), word), mine.end());
                }
                connect();
            } else {
                ++tally.wrong;
                std::fprintf(stderr, "client %d: wrong reply to operation %ld (kind %d%s)\n", id, i, kind,
                             replied ? "" : ", no reply");
            }
        }
        if (i % 100 == 99) {
            ledger.progress(i + 1);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int clients = argc > 1 ? std::atoi(argv[1]) : 8;
    const long operations = argc > 2 ? std::atol(argv[2]) : 10000;
    const int limitSeconds = argc > 3 ? std::atoi(argv[3]) : 600;
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::seconds(limitSeconds);

    std::string folder;
    const std::string database = bench::copySeedDatabase(folder);
    auto service = std::make_unique<bench::DictdChild>(database);
    const int port = service->port();
    const Expectations e = expectations(database, port);
    std::printf("load: %d clients x %ld operations on 127.0.0.1:%d, %zu sampled terms, time limit %d s\n",
                clients, operations, port, e.words.size(), limitSeconds);

    // the client that gets killed is a process of its own, forked before any thread starts
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return 1;
    }
    const pid_t victim = ::fork();
    if (victim == 0) {
        ::close(pipeFds[0]);
        PipeLedger ledger(pipeFds[1]);
        Tally tally;
        runClient(clients - 1, port, operations, deadline, e, ledger, tally, nullptr);
        ::_exit(0);
    }
    ::close(pipeFds[1]);

    MemoryLedger ledger;
    Tally tally;
    std::atomic<long> restarting{0};
    std::vector<std::thread> threads;
    for (int id = 0; id < clients - 1; ++id) {
        threads.emplace_back(
            [&, id] { runClient(id, port, operations, deadline, e, ledger, tally, &restarting); });
    }

    // the victim's ledger, read until it is killed halfway through its operations
    std::thread victimReader([&] {
        FILE* in = ::fdopen(pipeFds[0], "r");
        char line[512];
        bool killed = false;
        while (std::fgets(line, sizeof line, in)) {
            std::string text(line);
            text.pop_back();
            const std::string word = text.substr(2);
            if (text[0] == 'C') {
                ledger.committed(word);
            } else if (text[0] == 'D') {
                ledger.deleted(word);
            } else if (text[0] == 'U') {
                ledger.uncertain(word);
            } else if (text[0] == 'P' && !killed && std::atol(word.c_str()) >= operations * 4 / 10) {
                ::kill(victim, SIGKILL);
                killed = true;
                std::printf("load: client %d (pid %d) killed after %s operations\n", clients - 1, victim,
                            word.c_str());
            }
        }
        std::fclose(in);
        ::waitpid(victim, nullptr, 0);
    });

    // the service is killed and restarted once, when the other clients are halfway
    long peakBefore = 0;
    const long total = operations * (clients - 1);
    while (tally.operations < total / 2 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    restarting = 1;
    peakBefore = service->peakMemoryKiB();
    service->stop(SIGKILL);
    std::printf("load: service killed (SIGKILL) after %ld operations, restarting\n", tally.operations.load());
    service = std::make_unique<bench::DictdChild>(database, port);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    restarting = 0;

    for (auto& t : threads) {
        t.join();
    }
    victimReader.join();
    const long peakAfter = service->peakMemoryKiB();
    const int stopCode = service->stop(SIGTERM);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

    // every row answered "1" must be there; every row deleted with "1" must be gone
    long lost = 0;
    long resurrected = 0;
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::set<std::string> present;
    for (auto& r : select(db, "SELECT 单词 FROM 词汇表 WHERE 单词 LIKE 'load-%'")) {
        present.insert(r[0]);
    }
    sqlite3_close(db);
    for (const auto& w : ledger.live) {
        lost += present.count(w) ? 0 : 1;
    }
    for (const auto& w : ledger.gone) {
        resurrected += present.count(w) ? 1 : 0;
    }

    std::printf("load: %ld operations (%ld requests) by %d in-process clients in %.1f s, %.0f requests/s\n",
                tally.operations.load(), tally.requests.load(), clients - 1, seconds,
                static_cast<double>(tally.requests.load()) / seconds);
    std::printf("load: rows committed and kept %zu, deleted %zu\n", ledger.live.size(), ledger.gone.size());
    auto& ms = tally.pageQueryMs;
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        std::printf("load: page query (query, read all, close) under load: %zu answered, median %.3f ms, "
                    "p99 %.3f ms, max %.3f ms\n",
                    ms.size(), ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
    }
    std::printf(
        "load: lost rows %ld, deleted rows back %ld, wrong replies %ld, interrupted by the restart %ld\n",
        lost, resurrected, tally.wrong.load(), tally.interrupted.load());
    std::printf(
        "load: service peak memory (VmHWM) %ld KiB before the restart, %ld KiB after; clean stop exit %d\n",
        peakBefore, peakAfter, stopCode);
    std::filesystem::remove_all(folder);
    return lost == 0 && resurrected == 0 && tally.wrong == 0 ? 0 : 1;
}
