#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace lindora::test {

// lindora-dictd run as a child process for one test, on 127.0.0.1 and a free port,
// with its stderr written to a file beside its database. The destructor kills a child
// that still runs, so no test leaves one behind.
class DictdProcess final {
public:
    // Starts the service on the database file; port 0 lets it pick a free one, another
    // port restarts it where a previous run listened.
    DictdProcess(const std::string& database, const std::string& logFile, int port = 0,
                 std::vector<std::string> extraArguments = {});
    ~DictdProcess();
    DictdProcess(const DictdProcess&) = delete;
    DictdProcess& operator=(const DictdProcess&) = delete;

    // The port from the start-up line, or 0 when the child ended or did not start in time.
    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }

    // Sends the signal and waits for the end: the exit code, -1 for a death by signal or
    // no end in time (the child is then killed).
    int stop(int signalNumber, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // SIGKILL, as a crash would end it.
    void kill9();

    std::string log() const;
    // Waits until the log holds the text count times.
    bool waitForLog(std::string_view text, std::size_t count = 1,
                    std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

    // Peak resident memory (VmHWM) in KiB, read from /proc; 0 when not available.
    long peakMemoryKiB() const;

    static std::string program();

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_logFile;
};

// A raw TCP connection to the service for byte-level tests: sends any bytes and reads
// framed replies with the project's frame decoder.
class RawDictdConnection final {
public:
    // source: the local address to connect from (another loopback address such as
    // 127.0.0.2 stands for a second client machine); empty for the default.
    explicit RawDictdConnection(int port, const std::string& source = {});
    ~RawDictdConnection();
    RawDictdConnection(const RawDictdConnection&) = delete;
    RawDictdConnection& operator=(const RawDictdConnection&) = delete;

    bool connected() const { return m_fd >= 0; }
    bool send(std::string_view bytes);
    // One framed request; the reply payload, or "<none>" when no reply came (closed
    // connection, time-out, reply with another identifier).
    std::string request(std::string_view identifier, std::string_view payload,
                        std::chrono::milliseconds limit = std::chrono::seconds(5));
    // True when the service closes the connection within the limit (bytes that come
    // before are discarded).
    bool closedByService(std::chrono::milliseconds limit = std::chrono::seconds(5));
    void close();

private:
    int m_fd = -1;
    std::string m_pending;
};

// The GBK bytes of a UTF-8 text (command words, statements for raw requests).
std::string Gbk(std::string_view utf8);

} // namespace lindora::test
