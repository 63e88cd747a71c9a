#pragma once

namespace lindora::test {

// A port on 127.0.0.1 that listens but whose accept queue is full: the kernel
// drops further connection attempts, so a connect to it waits until it gives up,
// as one to an unreachable host does. Everything closes in the destructor.
class FullBacklog final {
public:
    FullBacklog();
    ~FullBacklog();
    FullBacklog(const FullBacklog&) = delete;
    FullBacklog& operator=(const FullBacklog&) = delete;

    int port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    int m_port = 0;
};

} // namespace lindora::test
