#pragma once

#include "dictionary/DictionarySession.h"
#include "dictionary/RemoteDbClient.h"
#include "dictionary/ServiceTermStore.h"

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace lindora {

// The work of a term import or export, on a thread of its own and, when it needs the
// dictionary service, on a connection of its own (as the terminology check has): the
// page's connection may wait up to 100 minutes for a request, and its list must not
// queue behind a long import.
//
// requestStop() asks the body to stop at its next chance (an import between batches,
// so that only whole batches are written); the destructor ends the exchange in flight
// at once by closing the connection, then joins the thread.
class TermServiceJob final {
public:
    // A request of an import or export never waits longer than this (a batch takes a
    // few tens of milliseconds; the service ends a statement after 2 s).
    static constexpr int kRequestTimeoutMs = 60000;

    TermServiceJob(std::string address, DictionaryOptions options);
    ~TermServiceJob();
    TermServiceJob(const TermServiceJob&) = delete;
    TermServiceJob& operator=(const TermServiceJob&) = delete;

    // store is nullptr when the service could not be reached (or was not asked for).
    using Body = std::function<void(TermStore* store, std::stop_token stop)>;

    // Runs body on a new thread (a previous run is waited for first).
    void start(Body body, bool needsService = true);
    void requestStop();
    // Ends the run at once: closes its connection, stops and joins it.
    void abort();
    bool running() const;

private:
    std::string m_address;
    DictionaryOptions m_options;
    std::mutex m_mutex;
    std::shared_ptr<RemoteDbClient> m_client; // guarded by m_mutex
    std::shared_ptr<std::atomic<bool>> m_running = std::make_shared<std::atomic<bool>>(false);
    std::jthread m_thread; // last: joined first
};

} // namespace lindora
