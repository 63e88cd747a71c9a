#pragma once

#include "core/JobSink.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace lindora {

class DocumentReaderHandle;

// One row of the result list: a file and what the search found in it.
struct SearchRow {
    enum class State {
        NotSearched, // listed by "浏 览", not searched yet
        Counted,
        Unreadable, // the reader could not give the file's text; `reason` says why
    };

    std::string directory; // ends in "/"
    std::string name;
    State state = State::NotSearched;
    std::int64_t count = 0;
    std::string reason;

    std::string path() const { return directory + name; }
    // The "出现次数" column: the count, "未搜索" or "无法读取".
    std::string countText() const;
};

// How the search job reports to its page; the page queues every call onto the
// UI thread in order, tests record them. Text is UTF-8.
class SearchSink {
public:
    virtual ~SearchSink() = default;

    virtual void clearResults() = 0;
    // Rows to add at the end of the list, in the order the files were found.
    virtual void addResults(std::vector<SearchRow> rows) = 0;
    // The number of files the count pass found ("总文件数：").
    virtual void setFileCount(std::int64_t total) = 0;
    virtual void setProgress(int percent) = 0;
    // Blocks the job until the user has answered.
    virtual MessageAnswer showMessage(const Message& message) = 0;
    // Enables "搜 索" again.
    virtual void jobFinished() = 0;
};

struct SearchRequest {
    std::string directory;
    std::string pattern; // wildcard pattern of the file names
    std::string keyword;
};

// Collects rows and hands them on in batches, so that a list of 100,000 files
// costs the UI thread a few hundred insertions, not 100,000; the first rows go
// out at once so the list fills from the start.
class RowBatcher final {
public:
    using Deliver = std::function<void(std::vector<SearchRow>)>;

    static constexpr std::size_t kMaxRows = 512;
    static constexpr std::chrono::milliseconds kMaxDelay{40};

    explicit RowBatcher(Deliver deliver) : m_deliver(std::move(deliver)) {}

    void add(SearchRow row);
    void flush();

private:
    Deliver m_deliver;
    std::vector<SearchRow> m_rows;
    std::chrono::steady_clock::time_point m_lastDelivery{};
};

// One run of the file keyword search: the count pass lists the files the
// pattern matches below the directory (and shows their number), the search
// pass reads every accepted one through the search handle, in the order of the
// listing, and lists it with the keyword's count; then "搜 索" is enabled again
// and "搜索结束！" shown. Each document is closed right after it was read.
//
// Two tokens stop a run: `skip` is "停 止" (the remaining files are skipped and
// the run ends as usual, with its message), `abandon` ends the run at once
// with nothing more reported (a new search replaced it, or the page closes).
//
// handleLock keeps one run at a time reading through the handle: a run stopped
// while it reads a document must not mix that document into its successor's.
class FileSearchJob final {
public:
    FileSearchJob(DocumentReaderHandle& handle, std::mutex& handleLock, SearchSink& sink)
        : m_handle(handle), m_handleLock(handleLock), m_sink(sink)
    {}

    void run(const SearchRequest& request, std::stop_token skip, std::stop_token abandon);

private:
    DocumentReaderHandle& m_handle;
    std::mutex& m_handleLock;
    SearchSink& m_sink;
};

// The pre-listing of "浏 览": a "未搜索" row for every accepted file that the
// pattern matches below the directory, in the order of the listing, delivered
// in batches until the walk ends or is stopped.
void ListDocuments(const std::string& directory, const std::string& pattern,
                   const RowBatcher::Deliver& deliver, std::stop_token stop);

} // namespace lindora
