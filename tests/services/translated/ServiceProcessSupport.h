#pragma once

#include "testsupport/ProcessMemory.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace lindora::test {

// A service program run as a child process for one test. Its stderr is read on a
// thread of its own (so the child never blocks on a full pipe) and kept as lines.
// The destructor ends a child that is still running, so no test leaves one behind.
class ServiceProcess final {
public:
    ServiceProcess(std::string program, std::vector<std::string> arguments);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Waits for the start-up line "listening on ADDRESS:PORT" and returns the port,
    // or 0 when the child ended or did not announce itself in time.
    int waitUntilListening(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Sends the signal and waits for the child's end; returns its exit code, or
    // -1 when it did not end in time (it is then killed) or died from a signal.
    int stop(int signalNumber, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits for the child to end by itself; the same results as stop().
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(10));

    pid_t pid() const { return m_pid; }
    // Peak resident memory (VmHWM) of the running child in KiB; 0 when not available.
    long peakMemoryKiB() const { return PeakMemoryKiB(m_pid); }

    std::vector<std::string> logLines() const;
    // Waits until at least count lines contain the text; false on time-out.
    bool waitForLogLines(const std::string& text, std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

private:
    void readErrors(int fd);

    pid_t m_pid = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    bool m_closed = false;
};

// One HTTP exchange with a service on 127.0.0.1; status 0 when none came.
struct HttpReply {
    int status = 0;
    std::string body;
    std::string contentType;
};
HttpReply PostForm(int port, const std::string& body, const std::string& path = "/langtext");
HttpReply Get(int port, const std::string& path);

// A form body of the fields, each value percent-encoded.
std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields);

} // namespace lindora::test
