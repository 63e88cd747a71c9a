/*
 * Runs the batch page's preview, summary and full-export jobs. BatchJob::run reads each non-marker
 * line of the import list through a DocumentPrefetcher, collapses its empty-line runs, and hands
 * the text to translate. translate walks it with ForEachBatchWorkPiece and CutSegments into a
 * TranslationServerClient. Preview output streams into the output box; summary and full-export
 * output gathers in a BufferSink, and save writes it to a ".doc" result file. resultNames and
 * BatchCounts are shared across one run's documents. After the loop come, in order, the
 * prefetcher's end, the close pass, the final message and QuitApplication, and jobFinished;
 * CheckBatchStart and BatchSavedMessage are the checks before a run and the message after it.
 */
#include "batch/BatchJob.h"

#include "batch/ImportList.h"
#include "documents/DocumentReaderHandle.h"
#include "documents/ResultExport.h"
#include "support/Encoding.h"
#include "support/FileEnumeration.h"
#include "support/StopEither.h"
#include "translate/Segmentation.h"
#include "translate/TranslationServerClient.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <system_error>

namespace lindora {

namespace {

// Line breaks are this two-byte pair: CollapseEmptyLines and ForEachBatchWorkPiece search only for
// it, so a lone "\n" never counts as a break.
constexpr const char* kLineBreak = "\r\n";

// The stars and rulers of the output box.
const std::string kPreviewStart =
    std::string(14, '*') + "预览翻译开始（请注意正确选择语种）" + std::string(14, '*');
// Summary and full-export runs open with this banner, while full export opens with none.
const std::string kSummaryStart =
    std::string(14, '*') + "概要翻译保存开始（请注意正确选择语种）" + std::string(14, '*');
const std::string kPreviewEnd = std::string(20, '*') + "预览翻译结束" + std::string(20, '*');
// Preview puts the head rule under a document's path and the long rule after its translation;
// summary and full export close each document's done line with their own rule.
const std::string kPreviewHeadRule(38, '-');
const std::string kPreviewRule(69, '-');
const std::string kSummaryRule(65, '-');
const std::string kFullExportRule(47, '-');

// Each of these follows a document's shown path in the output box.
constexpr const char* kTranslating = "--->文档翻译中。。。";
constexpr const char* kUnreadable = "--->无法读取，未翻译：";
constexpr const char* kStoppedReading = "--->已停止读取，未翻译";
constexpr const char* kSummaryDone = "概要翻译完成";
constexpr const char* kFullExportDone = "文档翻译完成";
constexpr const char* kSummaryFailed = "概要翻译失败";
constexpr const char* kFullExportFailed = "文档翻译失败";
constexpr const char* kSaved = "，已保存";
constexpr const char* kSaveFailed = "，保存失败：";
// The reason the reminder text gives.
constexpr const char* kNothingTranslated = "，未保存：网络或语种错误或该段内容过长，未进行翻译";
// Added after kSaved when some segments got the reminder text but the file still took its usual
// name.
constexpr const char* kPartlyTranslated = "（部分段落未翻译）";
constexpr const char* kSavedAs = "，已另存为";
// Follows kSavedAs and the new name when a partial result stepped aside for a file already on
// disk.
constexpr const char* kKeptEarlier = "（部分段落未翻译，原有同名文件未替换）";
// The prefix starts every result stem, so a summary and a full export of one document never share
// a name.
constexpr const char* kSummaryPrefix = "（概要翻译）";
constexpr const char* kFullExportPrefix = "（完整翻译）";
constexpr const char* kPreviewEndMessage = "预览翻译结束";
constexpr const char* kSavedToMessage = "已保存到";
constexpr const char* kNothingSavedMessage = "没有保存任何文档";

// Full export also gets kSummaryBlockMessage, since translate chooses only between these two.
constexpr const char* kPreviewBlockMessage = "错误:预览翻译错误";
constexpr const char* kSummaryBlockMessage = "错误:概要翻译错误";

// Both letter cases count, since either may appear in a percent escape.
bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Precondition: IsHexDigit(c). OR-ing 0x20 lowercases 'A'-'F', so one formula serves both cases:
// 'B' (0x42) becomes 'b', giving 11; '7' gives 7.
int HexValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// "a\\b" for the output box: the directory and the line, one separator between.
std::string JoinPath(const std::string& directory, const std::string& name)
{
    // The separator is added only when the directory lacks one: "/docs/" and "/docs" with "a.txt"
    // both give "/docs/a.txt"; an empty directory gives "/a.txt".
    if (!directory.empty() && directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

// Runs of empty lines shrink to single line breaks, in place: a huge document
// is never held twice for it.
void CollapseEmptyLines(std::string& text)
{
    // out never passes i, so each write lands on a byte that has already been read.
    std::size_t out = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // At the last byte compare sees a one-byte tail and fails, so a trailing lone '\r' is
        // copied unchanged.
        if (text.compare(i, 2, kLineBreak) == 0) {
            text[out++] = '\r';
            text[out++] = '\n';
            i += 2;
            // Every further "\r\n" is skipped, so "a\r\n\r\n\r\nb" becomes "a\r\nb"; at the
            // string's end compare sees an empty tail and stops.
            while (text.compare(i, 2, kLineBreak) == 0)
                i += 2;
            continue;
        }
        text[out++] = text[i++];
    }
    text.resize(out);
}

} // namespace

void ForEachBatchWorkPiece(std::string_view text, std::optional<std::size_t> limit,
                           const std::function<bool(const std::string& work)>& onPiece)
{
    // The encoded form of "\r\n" that ends every line except the last.
    constexpr std::string_view kEncodedBreak = "%0D%0A";
    // Encoded bytes counted against limit, each line's six break bytes included; it never exceeds
    // *limit, so the subtraction below cannot wrap.
    std::size_t used = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t lineBreak = text.find(kLineBreak, at);
        // A piece is one line with its "\r\n"; the last line runs to the text's end.
        const std::size_t end = lineBreak == std::string_view::npos ? text.size() : lineBreak + 2;
        std::string encoded = UriComponentEncode(text.substr(at, end - at));
        at = end;
        // Example: limit 10, lines "ab\r\n" (8 encoded bytes) and "中" (9); 8+9 > 10,
        // EncodedCutLength(...,2) gives 0, and the last piece is PrepareBatchWorkText("").
        if (limit && used + encoded.size() > *limit) {
            // The cut ends the text, wherever it falls.
            encoded.resize(EncodedCutLength(encoded, *limit - used));
            onPiece(PrepareBatchWorkText(encoded));
            return;
        }
        used += encoded.size();
        // A final line without a break ends the walk here, without the closing empty piece.
        if (lineBreak == std::string_view::npos) {
            onPiece(PrepareBatchWorkText(encoded));
            return;
        }
        // PrepareBatchWorkText gives the line break back.
        encoded.resize(encoded.size() - kEncodedBreak.size());
        // A false answer ends the walk, and the closing piece is not sent; the answers to final
        // pieces are ignored.
        if (!onPiece(PrepareBatchWorkText(encoded)))
            return;
    }
    // The line break that closes every work text, after the text's own last one.
    onPiece(PrepareBatchWorkText(""));
}

namespace {

// The per-document buffer as the translation server client sees it: its text is
// kept for the result file and shown in the buffer box.
class BufferSink final : public JobSink {
public:
    // Summary and full-export translations land here. Progress and finish reports from the client
    // are dropped, since the run reports per document through the page sink.
    explicit BufferSink(BatchSink& page) : m_page(page) {}

    void appendText(std::string_view utf8) override
    {
        m_text.append(utf8);
        m_page.appendTo(BatchBox::Buffer, utf8);
    }
    void setProgress(int) override {}
    MessageAnswer showMessage(const Message& message) override { return m_page.showMessage(message); }
    void jobFinished() override {}

    // Moves the text out; translate calls it once, after the client is done.
    std::string takeText() { return std::move(m_text); }

private:
    BatchSink& m_page;
    std::string m_text;
};

} // namespace

BatchStartCheck CheckBatchStart(BatchKind kind, const std::string& importDirectory, std::string_view list,
                                const std::string& exportDirectory)
{
    BatchStartCheck check;
    // Both the import directory's existence and a non-empty text are required.
    auto haveDocuments = [&](std::string_view text) {
        return IsExistingDirectory(importDirectory) && !text.empty();
    };
    switch (kind) {
    case BatchKind::Preview:
        // Preview and full export test the box text as given; on that failure normalList stays
        // unset, so the box is not rewritten.
        if (!haveDocuments(list)) {
            check.error = kNothingToPreviewMessage;
            return check;
        }
        check.normalList = ListNormalForm(list);
        return check;
    case BatchKind::Summary:
        // Summary normalizes first and tests the normal form, so a list whose normal form is empty
        // counts as nothing to translate.
        check.normalList = ListNormalForm(list);
        if (!haveDocuments(*check.normalList))
            check.error = kNothingToTranslateMessage;
        else if (!IsExistingDirectory(exportDirectory))
            check.error = kNoSummaryDirectoryMessage;
        return check;
    case BatchKind::FullExport:
        if (!haveDocuments(list)) {
            check.error = kNothingToTranslateMessage;
            return check;
        }
        check.normalList = ListNormalForm(list);
        if (!IsExistingDirectory(exportDirectory))
            check.error = kNoFullExportDirectoryMessage;
        return check;
    }
    return check;
}

std::size_t EncodedCutLength(std::string_view encoded, std::size_t limit)
{
    // Past this, limit < size, and since at never exceeds limit, encoded[at] is always in range
    // and the loop ends.
    if (limit >= encoded.size())
        return encoded.size();
    // Walk the characters from the start: an escape of a UTF-8 lead byte opens a
    // character of two to four escapes.
    std::size_t at = 0;
    for (;;) {
        std::size_t length = 1;
        // A '%' without two hex digits after it, including one in the last two bytes, counts as
        // one plain byte.
        if (encoded[at] == '%' && at + 2 < encoded.size() && IsHexDigit(encoded[at + 1]) &&
            IsHexDigit(encoded[at + 2])) {
            const int byte = HexValue(encoded[at + 1]) * 16 + HexValue(encoded[at + 2]);
            // A lead byte of 0xF0 and up opens four escapes, 0xE0 three, 0xC0 two; ASCII and
            // continuation bytes take one. Example: "a%C3%A9b" with limit 5: 'a' gives at 1, then
            // "%C3" needs 6 bytes, 7 > 5, so the result is 1.
            const std::size_t escapes = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            length = 3 * escapes;
        }
        if (at + length > limit)
            return at;
        at += length;
    }
}

std::string ResultBaseName(std::string_view listLine)
{
    // The first match ends the loop, so at most one extension goes.
    for (std::string_view extension : {".docx", ".doc", ".html", ".htm", ".txt"}) {
        if (listLine.ends_with(extension))
            return std::string(listLine.substr(0, listLine.size() - extension.size()));
    }
    return std::string(listLine);
}

BatchJob::Translation BatchJob::translate(BatchKind kind, const std::string& text, std::stop_token cancel)
{
    // The indent goes to the output box for every kind, ahead of anything the client writes.
    m_sink.appendText("    ");
    BufferSink buffer(m_sink);
    const bool preview = kind == BatchKind::Preview;
    // Preview writes straight into the page's output box; summary and full export write into the
    // buffer, which also keeps the text for save.
    JobSink& target = preview ? static_cast<JobSink&>(m_sink) : buffer;
    TranslationServerClient client(m_settings, target, preview ? kPreviewBlockMessage : kSummaryBlockMessage,
                                   cancel, m_port);
    std::optional<std::size_t> limit;
    if (kind != BatchKind::FullExport) {
        const int length = preview ? m_settings.previewLength() : m_settings.summaryLength();
        // Lengths are read from the settings at each document, and a negative one becomes 0; limit
        // 0 sends only PrepareBatchWorkText("").
        limit = static_cast<std::size_t>(std::max(length, 0));
    }
    // Always by paragraph, and no progress: the batch progress moves per document.
    ForEachBatchWorkPiece(text, limit, [&](const std::string& work) {
        bool going = true;
        CutSegments(work, true, {}, [&](std::string_view segment) {
            // cancel is tested before each segment; a false answer stops both the segment cut and
            // the piece walk.
            going = !cancel.stop_requested();
            if (going)
                client.handleSegment(segment);
            return going;
        });
        return going;
    });
    // For a preview the buffer is unused, so text is empty.
    return Translation{buffer.takeText(), client.translatedCount(), client.failedCount()};
}

std::string BatchJob::save(const Run& run, const std::string& line, const Translation& translation,
                           std::set<std::string>& resultNames, BatchCounts& counts)
{
    const bool summary = run.kind == BatchKind::Summary;
    std::string done = summary ? kSummaryDone : kFullExportDone;
    // A document with no segments at all (0 and 0) still gets a result file.
    if (translation.translated == 0 && translation.failed > 0) {
        // Nothing but reminders: no file, and an earlier result keeps its place.
        ++counts.failed;
        return (summary ? kSummaryFailed : kFullExportFailed) + std::string(kNothingTranslated);
    }
    const std::string directory =
        summary ? m_settings.summaryExportDirectory() : m_settings.fullExportDirectory();
    const std::string stem = (summary ? kSummaryPrefix : kFullExportPrefix) + ResultBaseName(line);
    const bool partly = translation.failed > 0;
    // A name this run has not used yet; for a result with reminders, also one no
    // file has: it never replaces an earlier, perhaps complete, result.
    auto taken = [&](const std::string& name) {
        // symlink_status sees a dangling link as present, and a failed status check gives a type
        // other than not_found, so either case counts as taken.
        std::error_code ec;
        return resultNames.contains(name) ||
               (partly && std::filesystem::symlink_status(JoinPath(directory, name), ec).type() !=
                              std::filesystem::file_type::not_found);
    };
    std::string name = stem + ".doc";
    bool renamedForReminders = false;
    // Candidates run "stem.doc", "stem (2).doc", "stem (3).doc"; the flag is set when a skipped
    // name belonged to a file on disk rather than to this run. A complete result passes only the
    // run check, so it replaces an earlier file of its name.
    for (int n = 2; taken(name); ++n) {
        renamedForReminders = renamedForReminders || !resultNames.contains(name);
        name = stem + " (" + std::to_string(n) + ").doc";
    }
    // The name is reserved before the write, so even a failed write keeps later documents of this
    // run off it.
    resultNames.insert(name);
    std::string reason;
    if (!WriteGbkFile(JoinPath(directory, name), translation.text, &reason)) {
        ++counts.failed;
        return done + kSaveFailed + reason;
    }
    ++counts.saved;
    if (renamedForReminders)
        return done + kSavedAs + name + kKeptEarlier;
    return done + kSaved + (partly ? kPartlyTranslated : "");
}

std::string BatchSavedMessage(const std::string& directory, const BatchCounts& counts)
{
    // Example: saved 3, failed 1 gives the directory, then "已保存 3 个文档" and the one-unsaved note;
    // saved 0, failed 0 still gives the "saved to" form.
    const std::string unsaved = "，" + std::to_string(counts.failed) + " 个文档未保存（原因见输出）";
    if (counts.saved == 0 && counts.failed > 0)
        return kNothingSavedMessage + unsaved;
    std::string message =
        kSavedToMessage + directory + "\r\n已保存 " + std::to_string(counts.saved) + " 个文档";
    if (counts.failed > 0)
        message += unsaved;
    return message;
}

void BatchJob::run(const Run& run, std::stop_token stopRequest, std::stop_token cancel)
{
    const BatchKind kind = run.kind;
    // The three boxes start empty for each run.
    m_sink.clear(BatchBox::DoneList);
    m_sink.clear(BatchBox::Output);
    m_sink.clear(BatchBox::Buffer);

    // Reached even after a cancel, but then nothing is reported back.
    if (!m_handle.CreateApplication()) {
        m_sink.showMessage(Message{kNoOfficeMessage, kNoOfficeTitle, MessageButtons::Ok});
        // Nothing runs any more: the start buttons come back.
        if (!cancel.stop_requested())
            m_sink.jobFinished();
        return;
    }
    if (kind == BatchKind::Preview)
        m_sink.appendText(kPreviewStart + "\r\n\r\n");
    else if (kind == BatchKind::Summary)
        m_sink.appendText(kSummaryStart + "\r\n\r\n");

    const std::vector<std::string> lines = SplitListLines(run.importList);
    ImportNames names = run.names;
    std::vector<std::string> paths;
    for (const std::string& line : lines) {
        // Marker lines get no path, so paths holds the documents in list order, and taken counts
        // them apart from i.
        if (line != kUnreadableNameMarker)
            paths.push_back(JoinPath(run.importDirectory, names.nameFor(line)));
    }
    // A read ends on "终止操作" as well as when the run is abandoned: a converter
    // that takes minutes (or hangs) never holds up either.
    const StopEither readStop(stopRequest, cancel);
    // Held in an optional so it can be destroyed before the close pass.
    std::optional<DocumentPrefetcher> documents;
    documents.emplace(paths, m_converters, m_reading, stopRequest);

    std::set<std::string> resultNames; // of this run, so none overwrites another
    BatchCounts counts;
    int progress = 0;
    std::size_t taken = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (stopRequest.stop_requested() || cancel.stop_requested())
            break;
        const std::string& line = lines[i];
        if (line == kUnreadableNameMarker)
            continue;
        // The line enters the done list before its read, so the list shows the document in work
        // too.
        m_sink.appendTo(BatchBox::DoneList, line + kLineBreak);
        // The box shows the list line, while the read uses the imported name behind it.
        const std::string shownPath = JoinPath(run.importDirectory, line);
        DocumentText document = documents->take(taken++, readStop.token());
        if (cancel.stop_requested())
            return;

        // A failed read while the stop is set is taken as the stop's doing.
        if (!document.ok() && stopRequest.stop_requested()) {
            // "终止操作" ended the read: the run ends here, nothing was translated.
            m_sink.appendText(shownPath + kStoppedReading + kLineBreak);
            break;
        }
        // A preview counts nothing, since its counts are never shown.
        if (!document.ok()) {
            // Never translated with another document's text, and no result file.
            m_sink.appendText(shownPath + kUnreadable + document.reason + kLineBreak);
            if (kind != BatchKind::Preview)
                ++counts.failed;
        } else {
            CollapseEmptyLines(document.text);
            if (kind == BatchKind::Preview)
                m_sink.appendText(shownPath + kLineBreak + kPreviewHeadRule + kLineBreak);
            else
                m_sink.appendText(shownPath + kTranslating + kLineBreak);

            Translation translation = translate(kind, document.text, cancel);
            // Swapping with an empty string releases the capacity, which clear() would keep.
            std::string().swap(document.text);
            if (cancel.stop_requested())
                return;

            if (kind == BatchKind::Preview) {
                m_sink.appendText(kLineBreak + kPreviewRule + kLineBreak);
            } else {
                const std::string done = save(run, line, translation, resultNames, counts);
                m_sink.appendText(done + kLineBreak +
                                  (kind == BatchKind::Summary ? kSummaryRule : kFullExportRule) + kLineBreak);
                // Each saved document's buffer text is cleared before the next one.
                m_sink.clear(BatchBox::Buffer);
            }
        }
        // Progress counts all lines, marker lines too, which advance it only at the next document;
        // with 3 lines it goes 33, 66, 100, and after a break it stays where it was.
        if (progress < 100) {
            progress =
                static_cast<int>(static_cast<double>(i + 1) * 100.0 / static_cast<double>(lines.size()));
            m_sink.setProgress(progress);
        }
    }
    // After a stop the conversions ahead are not needed: a LibreOffice call in
    // progress is ended.
    documents.reset();
    if (cancel.stop_requested())
        return;

    if (kind == BatchKind::Preview)
        m_sink.appendText(std::string(kLineBreak) + kLineBreak + kPreviewEnd);

    // The close pass goes over the import directory with the run's pattern and ends early on
    // cancel.
    EnumerateFiles(
        run.importDirectory, run.closePattern,
        [this](const std::string& directory, const std::string& name) {
            m_handle.CloseDocument(directory + name);
        },
        cancel);
    if (cancel.stop_requested())
        return;

    // Full export quits the application before its message; preview and summary show the message
    // first.
    switch (kind) {
    case BatchKind::Preview:
        m_sink.showMessage(Message{kPreviewEndMessage, "", MessageButtons::Ok});
        m_handle.QuitApplication();
        break;
    case BatchKind::Summary:
        m_sink.showMessage(
            Message{BatchSavedMessage(m_settings.summaryExportDirectory(), counts), "", MessageButtons::Ok});
        m_handle.QuitApplication();
        break;
    case BatchKind::FullExport:
        m_handle.QuitApplication();
        m_sink.showMessage(
            Message{BatchSavedMessage(m_settings.fullExportDirectory(), counts), "", MessageButtons::Ok});
        break;
    }
    if (cancel.stop_requested())
        return;
    // After a stop (not a cancel) the run still gets here, but the page's finished callback
    // ignores it.
    m_sink.jobFinished();
}

} // namespace lindora
