/*
 * Holds the two background tasks behind the search page: a listing pass and a keyword search.
 * ListDocuments walks the folder and turns each accepted file into a "未搜索" row. FileSearchJob::run
 * first collects every match so the file count is known, then reads each accepted file through the
 * shared handle under the handle lock and counts the keyword. Both send rows through a RowBatcher,
 * which gathers them and hands them on in batches.
 */
#include "search/FileSearchJob.h"

#include "documents/DocumentReaderHandle.h"
#include "search/SearchRules.h"
#include "support/FileEnumeration.h"
#include "support/StopEither.h"

namespace lindora {

std::string SearchRow::countText() const
{
    switch (state) {
    case State::Counted:
        return std::to_string(count);
    case State::Unreadable:
        return kUnreadableText;
    case State::NotSearched:
        break;
    }
    // NotSearched ends up here, and so does any value outside the three cases.
    return kNotSearchedText;
}

void RowBatcher::add(SearchRow row)
{
    m_rows.push_back(std::move(row));
    // m_lastDelivery starts at the clock's epoch, so the first add normally finds the delay passed
    // and delivers that row at once; after that a batch goes out at 512 rows or 40 ms, whichever
    // comes first.
    if (m_rows.size() >= kMaxRows || std::chrono::steady_clock::now() - m_lastDelivery >= kMaxDelay) {
        flush();
    }
}

void RowBatcher::flush()
{
    if (m_rows.empty()) {
        return;
    }
    std::vector<SearchRow> rows;
    // The swap leaves m_rows empty, and the full vector is moved to the receiver.
    rows.swap(m_rows);
    m_rows.reserve(kMaxRows);
    m_deliver(std::move(rows));
    // The delay is timed from the end of a delivery, so a slow receiver does not trigger a flush
    // on the very next add.
    m_lastDelivery = std::chrono::steady_clock::now();
}

void FileSearchJob::run(const SearchRequest& request, std::stop_token skip, std::stop_token abandon)
{
    {
        std::unique_lock lock(m_handleLock);
        if (abandon.stop_requested()) {
            return;
        }
        // Runs under the lock so that a run abandoned while it waited starts no reader.
        if (!m_handle.CreateApplication()) {
            // showMessage blocks until the user answers, so the lock is released first and other
            // runs are not held up.
            lock.unlock();
            // "搜 索" stays disabled until "停 止" or "浏 览" enables it.
            m_sink.showMessage(Message{kNoOfficeMessage, kNoOfficeTitle});
            return;
        }
    }
    m_sink.setProgress(0);
    m_sink.clearResults();
    const KeywordCounter counter(request.keyword);

    // Count pass.
    struct Found {
        std::string directory;
        std::string name;
    };
    std::vector<Found> files;
    EnumerateFiles(
        request.directory, request.pattern,
        [&files](const std::string& directory, const std::string& name) {
            files.push_back(Found{directory, name});
        },
        abandon);
    // An abandoned walk returns before reporting a count. A skip during the walk is only seen in
    // the loop below.
    if (abandon.stop_requested()) {
        return;
    }
    const auto total = static_cast<std::int64_t>(files.size());
    m_sink.setFileCount(total);

    // Search pass.
    RowBatcher rows([this](std::vector<SearchRow> batch) { m_sink.addResults(std::move(batch)); });
    int progress = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (abandon.stop_requested()) {
            return;
        }
        if (skip.stop_requested()) {
            break;
        }
        // Each entry is visited once, so its strings can be moved out.
        Found& file = files[i];
        if (!IsAcceptedDocumentName(file.name)) {
            continue;
        }
        SearchRow row;
        row.directory = std::move(file.directory);
        row.name = std::move(file.name);
        const std::string path = row.path();
        DocumentText text;
        {
            std::lock_guard lock(m_handleLock);
            // Checked again after taking the lock, because a stop may have come while this run
            // waited for it.
            if (skip.stop_requested() || abandon.stop_requested()) {
                break;
            }
            // "停 止" and an abandoned run both end a converter that is reading.
            const StopEither readStop(skip, abandon);
            m_handle.OpenDocument(path, readStop.token());
            text = m_handle.TakeDocumentText();
            m_handle.CloseDocument(path);
        }
        // "停 止" during the read quits the handle: what the read gave is not
        // this file's text.
        if (skip.stop_requested()) {
            break;
        }
        // A file that cannot be read still gets a row, marked unreadable and carrying the reader's
        // reason.
        if (text.ok()) {
            row.state = SearchRow::State::Counted;
            row.count = counter.count(text.text);
        } else {
            row.state = SearchRow::State::Unreadable;
            row.reason = std::move(text.reason);
        }
        rows.add(std::move(row));
        if (progress < 100) {
            // Uses i, so files that were not accepted still move the bar forward. With 3 files it
            // goes 33, 66, 100, and after 100 nothing more is sent.
            const int percent =
                static_cast<int>(static_cast<double>(i + 1) * 100.0 / static_cast<double>(total));
            if (percent != progress) {
                progress = percent;
                m_sink.setProgress(percent);
            }
        }
    }
    // An abandoned run drops the rows still in the batcher. A skipped run flushes them and
    // finishes as usual.
    if (abandon.stop_requested()) {
        return;
    }
    rows.flush();
    m_sink.jobFinished();
    m_sink.showMessage(Message{kSearchDoneMessage, ""});
}

void ListDocuments(const std::string& directory, const std::string& pattern,
                   const RowBatcher::Deliver& deliver, std::stop_token stop)
{
    RowBatcher rows(deliver);
    EnumerateFiles(
        directory, pattern,
        [&rows](const std::string& dir, const std::string& name) {
            if (IsAcceptedDocumentName(name)) {
                SearchRow row;
                row.directory = dir;
                row.name = name;
                rows.add(std::move(row));
            }
        },
        stop);
    // A stopped walk delivers no final batch, but batches that add already sent stay delivered.
    if (!stop.stop_requested()) {
        rows.flush();
    }
}

} // namespace lindora
