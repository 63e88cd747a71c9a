/*
 * Copies the seed terminology database into a fresh folder and runs the service on that copy,
 * sending its stderr to a log file. The constructor learns the service's port by polling that log
 * for a new "listening on" line, so port 0 lets the service choose its own. stop() signals the
 * child and reaps it. The destructor calls stop with SIGKILL, so a child that was already stopped
 * is not signalled again.
 */
#pragma once

// Shared by bench/DictdBench.cpp and bench/DictdLoad.cpp: a private copy of the seed
// terminology database and lindora-dictd started on it as a child process on 127.0.0.1.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lindora::bench {

inline std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A missing file yields an empty string, which the constructor relies on before the service's
    // first start.
    out << in.rdbuf();
    return out.str();
}

// The seed database (LINDORA_TERMS_DB, else run/seed-terms.sqlite, built when missing) copied
// into a fresh folder, so a benchmark's writes never reach the seed.
inline std::string copySeedDatabase(std::string& folder)
{
    std::string seed = std::getenv("LINDORA_TERMS_DB") ? std::getenv("LINDORA_TERMS_DB")
                                                       : std::string(LINDORA_SOURCE_DIR "/run/seed-terms.sqlite");
    if (!std::filesystem::exists(seed)) {
        // The script writes the seed database to the chosen path. A nonzero exit ends the
        // benchmark.
        const std::string command = "node '" LINDORA_SOURCE_DIR "/data/build-terms.mjs' --out '" + seed + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "cannot build the seed database %s\n", seed.c_str());
            std::exit(1);
        }
    }
    char pattern[] = "/tmp/lindora-dictd-bench-XXXXXX";
    folder = ::mkdtemp(pattern);
    const std::string copy = folder + "/terms.sqlite";
    std::filesystem::copy_file(seed, copy);
    return copy;
}

// lindora-dictd on a database; stderr goes to a log file in the same folder.
class DictdChild final {
public:
    // logFile: where its stderr goes (a database that is no file needs one); by default
    // dictd.log beside the database.
    DictdChild(const std::string& database, int port = 0, std::string logFile = {})
    {
        const std::string program = LINDORA_BINARY_DIR "/services/dictd/lindora-dictd";
        if (!std::filesystem::exists(program)) {
            std::fprintf(stderr, "%s is missing: build the target lindora-dictd first\n", program.c_str());
            std::exit(1);
        }
        m_log = logFile.empty() ? (std::filesystem::path(database).parent_path() / "dictd.log").string()
                                : logFile;
        // Counts the matches already in the log, so a log appended to by an earlier start on the
        // same folder cannot supply a stale port.
        const std::size_t before = count(readWholeFile(m_log), "listening on");
        m_pid = ::fork();
        if (m_pid == 0) {
            // In the child, O_APPEND keeps earlier runs' output and dup2 redirects stderr there;
            // _exit(127) ends a child whose execl failed without running the parent's cleanup.
            const int fd = ::open(m_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(fd, STDERR_FILENO);
            const std::string portText = std::to_string(port);
            ::execl(program.c_str(), program.c_str(), "--port", portText.c_str(), "--database",
                    database.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        static const std::regex listening(R"(listening on 127\.0\.0\.1:(\d+) )");
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = readWholeFile(m_log);
            std::smatch m;
            if (count(text, "listening on") > before) {
                const std::string last = text.substr(text.rfind("listening on"));
                if (std::regex_search(last, m, listening)) {
                    m_port = std::stoi(m[1]);
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // After 10 s without a new line, the log is printed and the process exits.
        std::fprintf(stderr, "lindora-dictd did not start:\n%s\n", readWholeFile(m_log).c_str());
        std::exit(1);
    }
    ~DictdChild() { stop(SIGKILL); }

    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    std::string log() const { return readWholeFile(m_log); }

    // VmHWM of the service in KiB.
    long peakMemoryKiB() const
    {
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("VmHWM:", 0) == 0) {
                // Skips the six characters of "VmHWM:". stol ignores the leading blanks and stops
                // at " kB". A process whose status file is gone yields 0.
                return std::stol(line.substr(6));
            }
        }
        return 0;
    }

    int stop(int signalNumber)
    {
        // Once a child is reaped, m_pid is -1, so later calls, the destructor's included, do
        // nothing.
        if (m_pid <= 0) {
            return -1;
        }
        ::kill(m_pid, signalNumber);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        // Gives the exit code only for a normal exit; a child ended by a signal gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static std::size_t count(const std::string& text, const std::string& needle)
    {
        std::size_t n = 0;
        // Restarting at p + 1 counts overlapping matches too.
        for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) {
            ++n;
        }
        return n;
    }

    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_log;
};

} // namespace lindora::bench
