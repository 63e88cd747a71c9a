/*
 * Runs one import or export body at a time on a std::jthread, with a fresh RemoteDbClient for each
 * run. The client is stored under m_mutex so that abort() on the UI thread can close it and cut
 * off a request in flight before joining. m_running is shared with the thread, which clears it
 * itself when the body returns.
 */
#include "dictionary/TermServiceJob.h"

#include "support/Guarded.h"

namespace lindora {

TermServiceJob::TermServiceJob(std::string address, DictionaryOptions options)
    : m_address(std::move(address)), m_options(options)
{}

TermServiceJob::~TermServiceJob()
{
    // The thread's lambda uses this, so it must be joined before any member is destroyed.
    abort();
}

void TermServiceJob::abort()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_client) {
            // Closing the connection first ends a blocked request; a join alone could wait up to
            // kRequestTimeoutMs.
            m_client->Close();
        }
    }
    m_thread.request_stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void TermServiceJob::start(Body body, bool needsService)
{
    // The previous run is joined before m_client is replaced, so abort() never closes a client
    // that has already been swapped out.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    auto client = std::make_shared<RemoteDbClient>();
    client->setConnectTimeout(m_options.connectTimeout);
    {
        std::lock_guard lock(m_mutex);
        m_client = client;
    }
    // This is set before the thread starts, so running() is true as soon as start() returns.
    m_running->store(true);
    m_thread = std::jthread(
        [this, client, body = std::move(body), needsService, running = m_running](std::stop_token stop) {
            TermStore* store = nullptr;
            ServiceTermStore serviceStore(*client);
            // store stays nullptr when the service is not wanted, the connection fails, or a stop
            // was requested while connecting.
            if (needsService && client->Connect(m_address, m_options.port, kRequestTimeoutMs) &&
                !stop.stop_requested()) {
                store = &serviceStore;
            }
            // a fault in the body ends the run, not the program
            guarded([&] { body(store, stop); }, [] {});
            client->Close();
            running->store(false);
        });
}

void TermServiceJob::requestStop()
{
    m_thread.request_stop();
}

bool TermServiceJob::running() const
{
    return m_running->load();
}

} // namespace lindora
