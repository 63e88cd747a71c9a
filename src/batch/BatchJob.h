#pragma once

#include "batch/DocumentPrefetcher.h"
#include "batch/ImportList.h"
#include "core/JobSink.h"
#include "core/TranslationSettings.h"
#include "documents/DocumentReader.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

namespace lindora {

class DocumentReaderHandle;

// The three jobs of the batch page.
enum class BatchKind {
    Preview,    // "内容预览": each document's beginning translated into the output box
    Summary,    // "导出概要": each document's beginning translated and saved
    FullExport, // "完全导出": each whole document translated and saved
};

// The boxes of the batch page that a job writes.
enum class BatchBox {
    Output = 0,   // edittext12
    DoneList = 1, // edittext14, the done list
    Buffer = 2,   // edittext16, the translation of the current document (summary, full export)
};

// How a batch job reports to its page: JobSink's appendText writes into the
// output box, these calls into any of the boxes, all in one order.
class BatchSink : public JobSink {
public:
    virtual void appendTo(BatchBox box, std::string_view utf8) = 0;
    virtual void clear(BatchBox box) = 0;
};

// Messages of the start buttons (an error box titled kBatchErrorTitle).
inline constexpr const char* kBatchErrorTitle = "错误！";
inline constexpr const char* kNothingToPreviewMessage = "请导入需要预览的文件";
inline constexpr const char* kNothingToTranslateMessage = "请导入需要翻译的文件";
inline constexpr const char* kNoSummaryDirectoryMessage = "请在系统设置中正确选择保存目录";
inline constexpr const char* kNoFullExportDirectoryMessage = "请在设置中选择保存目录";

// What a start button decides before its job starts.
struct BatchStartCheck {
    // The message of the first check that failed; empty when the job may start.
    std::string error;
    // The import list in normal form, once the button has come to that step
    // (the page writes it back into the list box, also when a later check fails).
    std::optional<std::string> normalList;
};

// The checks of a start button, in its order. list: the import list box's text;
// exportDirectory: the summary or full export directory (unused for a preview).
BatchStartCheck CheckBatchStart(BatchKind kind, const std::string& importDirectory, std::string_view list,
                                const std::string& exportDirectory);

// The length of the longest beginning of percent-encoded text, at most `limit`
// bytes, that ends where a character ends: the cut never splits a "%XX" escape
// nor the escapes of one UTF-8 character.
std::size_t EncodedCutLength(std::string_view encoded, std::size_t limit);

// The base name of a result file: the list line without its extension when that
// is one of the document extensions ".docx", ".doc", ".html", ".htm" or ".txt"
// (exact case): "my.document.txt" gives "my.document", "a.doc.txt" "a.doc".
std::string ResultBaseName(std::string_view listLine);

// A document's work text, PrepareBatchWorkText over its percent-encoded form cut
// at `limit` encoded characters (EncodedCutLength), a paragraph at a time: the
// paragraphs are what the cut sends anyway, and a huge document is then never
// encoded whole (its encoded form takes up to three times its size). The pieces
// joined are exactly that work text. onPiece returns false to stop.
void ForEachBatchWorkPiece(std::string_view text, std::optional<std::size_t> limit,
                           const std::function<bool(const std::string& work)>& onPiece);

// How many documents a summary or full-export run saved, and how many it did not
// (unreadable, nothing translated, or the write failed).
struct BatchCounts {
    int saved = 0;
    int failed = 0;
};

// The final message of a summary or full-export run: "已保存到" + directory and
// the counts, or "没有保存任何文档" when it saved none but failed some.
std::string BatchSavedMessage(const std::string& directory, const BatchCounts& counts);

// One run of a preview, summary or full-export job. The run reads the import
// list that the start button checked; the lengths, the export directories, the
// server address and the language come from the settings at each use.
class BatchJob final {
public:
    struct Run {
        BatchKind kind = BatchKind::Preview;
        std::string importDirectory;
        std::string importList; // in normal form
        // The file search page's pattern: the close pass closes the import
        // directory's files that match it.
        std::string closePattern = "*.*";
        // The file names behind the list's lines, from "导 入".
        ImportNames names;
    };

    BatchJob(TranslationSettings& settings, BatchSink& sink, DocumentReaderHandle& handle,
             DocumentReader::Converters converters, int port, DocumentPrefetcher::Options reading = {})
        : m_settings(settings), m_sink(sink), m_handle(handle), m_converters(std::move(converters)),
          m_port(port), m_reading(reading)
    {}

    // stopRequest: "终止操作"; tested before each document, the document being
    // translated is finished and the end steps run (a document still being read
    // by a converter is given up at once). cancel: the run is abandoned at once
    // (the page is going, or a new run replaces a stopped one): nothing more is
    // reported or saved.
    void run(const Run& run, std::stop_token stopRequest, std::stop_token cancel);

private:
    struct Translation {
        std::string text; // the buffer's text (summary, full export)
        int translated = 0;
        int failed = 0; // segments that got the reminder text
    };
    // The document's translation into the output box (preview) or the buffer.
    Translation translate(BatchKind kind, const std::string& text, std::stop_token cancel);
    // Saves a summary or full export; the line for the output box.
    std::string save(const Run& run, const std::string& line, const Translation& translation,
                     std::set<std::string>& resultNames, BatchCounts& counts);

    TranslationSettings& m_settings;
    BatchSink& m_sink;
    DocumentReaderHandle& m_handle;
    DocumentReader::Converters m_converters;
    int m_port;
    DocumentPrefetcher::Options m_reading;
};

} // namespace lindora
