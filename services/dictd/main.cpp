// lindora-dictd: the terminology dictionary service. Speaks the framed request protocol
// of the dictionary client over TCP and runs its statements on a SQLite file or a
// PostgreSQL database.
#include "DictdLog.h"
#include "DictdServer.h"
#include "StorageFactory.h"
#include "support/SeedFile.h"

#include <CLI/CLI.hpp>
#include <pthread.h>
#include <signal.h>
#include <thread>

int main(int argc, char** argv)
{
    using namespace lindora;
    // CLI11's capture_default_str shows the values already held in options as defaults. Only
    // options given on the command line overwrite them.
    DictdServerOptions options;
    std::vector<std::string> allow;
    std::string seed;
    CLI::App app{"lindora-dictd: terminology dictionary service (framed TCP over SQLite)"};
    app.add_option("--address", options.address, "address to listen on")->capture_default_str();
    app.add_option("--port", options.port, "TCP port (0 picks a free one)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    app.add_option("--database", options.database,
                   "SQLite database file (table 词汇表), or a PostgreSQL database as postgresql://... (password in "
                   "a service file or PGPASSFILE, never here)")
        ->required();
    app.add_option("--seed", seed,
                   "when the database file does not exist, it starts as a copy of this one; on PostgreSQL, an "
                   "empty 词汇表 is filled from this SQLite file (an existing database is never replaced)");
    app.add_option("--allow", allow,
                   "client addresses accepted: IPs, CIDR networks or \"any\" (repeat or separate by commas); "
                   "default loopback only (127.0.0.0/8, ::1)");
    app.add_option("--max-connections", options.maxConnections, "connections served at once")
        ->check(CLI::Range(1, 10000))
        ->capture_default_str();
    app.add_option("--max-connections-per-client", options.maxConnectionsPerClient,
                   "connections served at once from one client address")
        ->check(CLI::Range(1, 10000))
        ->capture_default_str();
    // The stored count is divided by 1000 to give the default that is shown. After parsing, the
    // value is set back as std::chrono::seconds.
    long long idleSeconds = options.idleTimeout.count() / 1000;
    app.add_option("--idle-timeout", idleSeconds,
                   "seconds a connection may stay silent before it is closed (twice the page's keep-alive)")
        ->check(CLI::Range(1LL, 86400LL * 365))
        ->capture_default_str();
    long long messageSeconds = options.messageTimeout.count() / 1000;
    app.add_option("--message-timeout", messageSeconds,
                   "seconds within which a message, once begun, must be whole, and a reply must be taken")
        ->check(CLI::Range(1LL, 86400LL))
        ->capture_default_str();
    std::vector<std::string> tables;
    app.add_option("--table", tables,
                   "table whose rows clients may read and write (repeat for several; default 词汇表)");
    long long statementMs = options.limits.statementTimeout.count();
    app.add_option("--statement-timeout", statementMs,
                   "milliseconds a statement (a \"多句执行\" batch as a whole) may run before it is ended")
        ->check(CLI::Range(1LL, 86400LL * 1000))
        ->capture_default_str();
    app.add_option("--max-value-bytes", options.limits.maxValueBytes,
                   "longest text or blob a statement may make (SQLite's length limit)")
        ->check(CLI::Range(1024, 500 * 1024 * 1024))
        ->capture_default_str();
    // Memory is taken in MiB, with at least 64 accepted, and is multiplied back to bytes after
    // parsing.
    std::size_t memoryMiB = options.memoryLimitBytes / (1024 * 1024);
    app.add_option("--memory-limit", memoryMiB,
                   "MiB of memory for the clients: a quarter is SQLite's hard heap limit, the rest holds "
                   "record sets, read replies and messages being received")
        ->check(CLI::Range(std::size_t{64}, std::size_t{1024 * 1024}))
        ->capture_default_str();
    // CLI11_PARSE returns from main on a parse error or on --help, before anything below runs.
    CLI11_PARSE(app, argc, argv);
    options.idleTimeout = std::chrono::seconds(idleSeconds);
    options.messageTimeout = std::chrono::seconds(messageSeconds);
    options.limits.statementTimeout = std::chrono::milliseconds(statementMs);
    options.memoryLimitBytes = memoryMiB * 1024 * 1024;
    // Without --table, the default list in options.limits stays in place.
    if (!tables.empty()) {
        options.limits.tables = tables;
    }

    // Each --allow entry is checked on its own. The first bad one ends the program with status 2
    // before any database is touched. Without --allow, the default held in options.allow is kept.
    if (!allow.empty()) {
        AddressAllowList list;
        for (const auto& entry : allow) {
            std::string error;
            if (!list.add(entry, error)) {
                DictdLog("--allow: " + error);
                return 2;
            }
        }
        options.allow = list;
    }

    // The location decides how --seed is used. For PostgreSQL the server gets the seed path and
    // fills an empty table itself. For a SQLite file, the copy is made here before the server
    // starts, and only when the target does not exist.
    const bool postgres = storage::KindOfLocation(options.database) == storage::StorageKind::Postgres;
    if (const std::string warning = storage::LocationWarning(options.database); !warning.empty()) {
        DictdLog(warning);
    }
    if (postgres) {
        options.seed = seed;
    } else if (!seed.empty()) {
        std::string error;
        // Failed stops the program with status 1. Existing leaves the database untouched and logs
        // nothing.
        switch (SeedFileIfMissing(seed, options.database, error)) {
        case SeedResult::Failed:
            DictdLog("--seed: " + error);
            return 1;
        case SeedResult::Copied:
            DictdLog("database " + options.database + " created from " + seed);
            break;
        case SeedResult::Existing:
            break;
        }
    }

    // Signals are taken by one thread with sigwait, so no handler runs inside a
    // connection thread; every thread started below inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The mask must be set before the server and the signal thread start. Every later thread then
    // inherits SIGINT and SIGTERM blocked, and only sigwait receives them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // With SIGPIPE ignored, writing to a socket the client has closed fails with an error instead
    // of ending the process.
    signal(SIGPIPE, SIG_IGN);

    DictdServer server(options);
    std::string error;
    // If start fails, the error is logged and the program exits with status 1 before the signal
    // thread exists.
    if (!server.start(error)) {
        DictdLog(error);
        return 1;
    }
    std::string tableList;
    for (const auto& t : options.limits.tables) {
        // Joins the table names with commas, so {"a","b"} gives "a,b".
        tableList += (tableList.empty() ? "" : ",") + t;
    }
    DictdLog("listening on " + options.address + ":" + std::to_string(server.port()) + " (database " +
             storage::DescribeLocation(options.database) + ", clients " + options.allow.describe() +
             ", tables " + tableList + ", statement time limit " + std::to_string(statementMs) +
             " ms, memory limit " + std::to_string(memoryMiB) + " MiB)");

    // The signal set is captured by copy. sigwait returns on the first SIGINT or SIGTERM, and
    // stop() then makes run() below return.
    std::thread signalThread([&server, signals] {
        int number = 0;
        sigwait(&signals, &number);
        DictdLog(std::string("stopping on ") + (number == SIGINT ? "SIGINT" : "SIGTERM"));
        server.stop();
    });
    server.run();
    // run() only returns after stop(), which only the signal thread calls
    signalThread.join();
    return 0;
}
