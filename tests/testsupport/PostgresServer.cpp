/*
 * Runs a private PostgreSQL cluster for a test program. The constructor finds the binaries, makes
 * a temporary folder, hands that folder to an unprivileged user when running as root, runs initdb
 * and then starts the server on a free loopback port. Every server command goes through run, which
 * forks, prefixes runuser when m_user is set, and appends the command's output to commands.log.
 * exec and createDictionary connect as the trusted "admin" superuser through libpq. The destructor
 * stops the server immediately and deletes the folder.
 */
#include "PostgresServer.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lindora::test {

namespace {

// LINDORA_PG_BINDIR wins over the Debian path, even when it is empty. An empty result tells the
// constructor and unavailableReason that no server can be made.
std::string binDirectory()
{
    if (const char* dir = std::getenv("LINDORA_PG_BINDIR")) {
        return dir;
    }
    const std::string debian = "/usr/lib/postgresql/15/bin";
    return std::filesystem::exists(debian + "/initdb") ? debian : std::string();
}

// Binding to port 0 lets the kernel pick a free port. The socket is then closed, so another
// process may take that port before the server binds it. Returns 0 if the socket cannot be bound.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
        port = ntohs(a.sin_port);
    }
    ::close(fd);
    return port;
}

} // namespace

// This check is static, so tests can skip before constructing anything.
std::string PostgresServer::unavailableReason()
{
    return binDirectory().empty() ? "PostgreSQL 15 is not installed (Debian package postgresql-15)" : std::string();
}

PostgresServer::PostgresServer() : m_bin(binDirectory())
{
    if (m_bin.empty()) {
        m_error = unavailableReason();
        return;
    }
    // mkdtemp replaces the XXXXXX in place, so pattern holds the real folder name afterwards.
    char pattern[] = "/tmp/lindora-pg-XXXXXX";
    if (!::mkdtemp(pattern)) {
        m_error = "cannot make a temporary folder";
        return;
    }
    m_dir = pattern;
    if (::geteuid() == 0) {
        // The user "postgres" is preferred when it exists; otherwise "nobody" is used. The folder
        // is chowned so that user can create the data directory inside it.
        m_user = ::getpwnam("postgres") ? "postgres" : "nobody";
        const passwd* pw = ::getpwnam(m_user.c_str());
        if (!pw || ::chown(m_dir.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            m_error = "cannot hand the folder to " + m_user;
            return;
        }
    }
    // The "admin" superuser with trust authentication lets exec and adminUri connect without a
    // password. --no-sync skips the flush to disk at the end of initdb.
    if (run({m_bin + "/initdb", "-D", (m_dir / "data").string(), "-U", "admin", "--auth=trust", "-E", "UTF8",
             "--locale=C.UTF-8", "--no-sync"}) != 0) {
        m_error = "initdb failed: " + log();
        return;
    }
    // Up to three ports are tried, because the port freePort reports can be taken before pg_ctl
    // binds it. If all three fail, m_running stays false and m_error holds the last log.
    for (int attempt = 0; attempt < 3 && !m_running; ++attempt) {
        m_port = freePort();
        start();
    }
}

PostgresServer::~PostgresServer()
{
    if (m_running) {
        // The "immediate" mode skips a clean shutdown, because the data is deleted right after.
        run({m_bin + "/pg_ctl", "-D", (m_dir / "data").string(), "-m", "immediate", "-w", "stop"});
    }
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

// Returns the command's exit status, or -1 when fork or waitpid fails or the child ends by a
// signal. A failed execv shows up as 127.
int PostgresServer::run(const std::vector<std::string>& args)
{
    std::vector<std::string> all;
    if (!m_user.empty()) {
        all = {"/usr/sbin/runuser", "-u", m_user, "--"};
    }
    all.insert(all.end(), args.begin(), args.end());
    // The char pointers point into the strings in `all`, which must stay unchanged until execv.
    // The trailing nullptr ends argv.
    std::vector<char*> raw;
    for (auto& a : all) {
        raw.push_back(a.data());
    }
    raw.push_back(nullptr);
    const std::string logFile = (m_dir / "commands.log").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Output is appended, so commands.log gathers every command in order for log(). If the
        // open fails, the child keeps the parent's stdout and stderr.
        const int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
        }
        ::chdir("/");
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PostgresServer::start()
{
    // The socket folder is m_dir and the only TCP address is 127.0.0.1. Durability settings are
    // off for speed, since the cluster is thrown away.
    const std::string options = "-p " + std::to_string(m_port) + " -k " + m_dir.string() +
                                " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off"
                                " -c full_page_writes=off -c max_connections=200";
    // "-w -t 30" makes pg_ctl wait up to 30 seconds for the server to accept connections before it
    // reports failure.
    m_running = run({m_bin + "/pg_ctl", "-D", (m_dir / "data").string(), "-o", options, "-l",
                     (m_dir / "server.log").string(), "-w", "-t", "30", "start"}) == 0;
    if (!m_running) {
        m_error = "pg_ctl start failed: " + log();
    }
    return m_running;
}

bool PostgresServer::stop()
{
    const bool ok = run({m_bin + "/pg_ctl", "-D", (m_dir / "data").string(), "-m", "fast", "-w", "stop"}) == 0;
    // A failed stop leaves the server counted as running, so the destructor still tries an
    // immediate stop.
    m_running = !ok;
    return ok;
}

std::string PostgresServer::adminUri(const std::string& database) const
{
    return "postgresql://admin@127.0.0.1:" + std::to_string(m_port) + "/" + database;
}

bool PostgresServer::exec(const std::string& sql, const std::string& database, std::string* error)
{
    // PQfinish is needed even when the connection failed, because PQconnectdb still returns an
    // object to free.
    PGconn* conn = PQconnectdb(adminUri(database).c_str());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    if (ok) {
        PGresult* result = PQexec(conn, sql.c_str());
        const auto status = PQresultStatus(result);
        // Only statements that finish with no rows or with rows count as success. Other result
        // statuses, such as a COPY in progress, count as failure.
        ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        PQclear(result);
    }
    if (!ok && error) {
        *error = PQerrorMessage(conn);
    }
    PQfinish(conn);
    return ok;
}

std::string PostgresServer::createDictionary(const std::string& name)
{
    // The schema is read from the source tree at LINDORA_SOURCE_DIR.
    std::ifstream in(std::string(LINDORA_SOURCE_DIR) + "/data/postgresql-schema.sql");
    std::stringstream schema;
    schema << in.rdbuf();
    std::string error;
    // CREATE DATABASE runs from the "postgres" database, because a database cannot be created from
    // inside itself. The schema then runs inside the new one, with notices below warning level
    // silenced.
    if (!exec("CREATE DATABASE " + name, "postgres", &error) ||
        !exec("SET client_min_messages = warning; " + schema.str(), name, &error)) {
        m_error = error;
        return {};
    }
    // roles belong to the cluster: the first database makes it
    exec("DO $$ BEGIN CREATE ROLE lindora_svc LOGIN IN ROLE lindora_terms_writer, lindora_memory_writer; "
         "EXCEPTION WHEN duplicate_object THEN NULL; END $$");
    // No password is in the URI; the server's trust authentication admits the role.
    return "postgresql://lindora_svc@127.0.0.1:" + std::to_string(m_port) + "/" + name;
}

// commands.log comes first, then server.log. A file that does not exist adds nothing.
std::string PostgresServer::log() const
{
    std::string out;
    for (const char* name : {"commands.log", "server.log"}) {
        std::ifstream in(m_dir / name);
        std::stringstream s;
        s << in.rdbuf();
        out += s.str();
    }
    return out;
}

} // namespace lindora::test
