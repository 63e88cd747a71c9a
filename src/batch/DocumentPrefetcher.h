#pragma once

#include "documents/DocumentReader.h"
#include "documents/DocumentText.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace lindora {

class LibreOfficeConverter;

// Reads the documents of a batch run for the job, in the run's order. Legacy
// binary Word files are the slow kind (an external converter per file, about
// 3 s a LibreOffice call here), so they are converted ahead on a thread of
// their own while the job translates the documents before them: in groups per
// LibreOffice call when LibreOffice is the first converter that reads them,
// else one by one through the reader. Every other kind is read when the job
// asks for it, on the job's thread. At most two groups of converted texts wait
// for the job, so memory stays bounded however long the run is.
class DocumentPrefetcher final {
public:
    struct Options {
        // Legacy Word files converted in one LibreOffice call; 1 converts each
        // file on its own through the reader.
        std::size_t groupSize = 100;
    };

    // paths: the documents, in the order the job asks for them. Reads the first
    // bytes of each regular file to find the legacy Word files (on the calling
    // thread; anything else, a FIFO say, is never opened) and starts converting
    // them. stopRequest ("终止操作"): once requested, the conversion in progress
    // ends and none starts any more.
    DocumentPrefetcher(std::vector<std::string> paths, const DocumentReader::Converters& converters,
                       Options options, std::stop_token stopRequest = {});
    // Stops converting (a LibreOffice call in progress is ended) and waits for
    // the thread.
    ~DocumentPrefetcher();
    DocumentPrefetcher(const DocumentPrefetcher&) = delete;
    DocumentPrefetcher& operator=(const DocumentPrefetcher&) = delete;

    // The text of paths[index], or the reason it cannot be read. Indices are
    // asked for in increasing order, each once. Waits while a legacy Word file
    // is being converted; a stop on `stop` ends the wait, or a read by a
    // converter, with a failure.
    DocumentText take(std::size_t index, std::stop_token stop);

    std::size_t legacyWordCount() const { return m_legacy.size(); }
    // LibreOffice calls made for groups so far.
    std::size_t groupCalls() const { return m_groupCalls.load(); }

private:
    void convertAhead(std::stop_token stop);
    // Waits until the conversion of the legacy file at m_legacy[first] may start.
    bool mayStart(std::size_t first, std::stop_token stop);
    void publish(std::size_t legacyIndex, DocumentText text);

    std::vector<std::string> m_paths;
    Options m_options;
    std::stop_token m_stopRequest;
    std::shared_ptr<const DocumentReader> m_reader;
    std::shared_ptr<LibreOfficeConverter> m_group; // null: one file per call

    // Positions (in m_paths) of the legacy Word files, in order.
    std::vector<std::size_t> m_legacy;
    std::atomic<std::size_t> m_groupCalls{0};

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::map<std::size_t, DocumentText> m_ready; // by legacy index
    std::size_t m_taken = 0;                     // legacy files taken by the job
    std::jthread m_thread;                       // last: it uses everything above
};

} // namespace lindora
