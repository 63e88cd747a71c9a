#include "batch/BatchJob.h"

#include "batch/ImportList.h"
#include "documents/OfficeAutomation.h"
#include "documents/ResultExport.h"
#include "support/Encoding.h"
#include "support/FileEnumeration.h"
#include "translate/Segmentation.h"
#include "translate/TranslationServerClient.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace lindora {

namespace {

constexpr const char* kLineBreak = "\r\n";

// The stars and rulers of the output box.
const std::string kPreviewStart =
    std::string(14, '*') + "预览翻译开始（请注意正确选择语种）" + std::string(14, '*');
const std::string kSummaryStart =
    std::string(14, '*') + "概要翻译保存开始（请注意正确选择语种）" + std::string(14, '*');
const std::string kPreviewEnd = std::string(20, '*') + "预览翻译结束" + std::string(20, '*');
const std::string kPreviewHeadRule(38, '-');
const std::string kPreviewRule(69, '-');
const std::string kSummaryRule(65, '-');
const std::string kFullExportRule(47, '-');

constexpr const char* kTranslating = "--->文档翻译中。。。";
constexpr const char* kUnreadable = "--->无法读取，未翻译：";
constexpr const char* kSummaryDone = "概要翻译完成";
constexpr const char* kFullExportDone = "文档翻译完成";
constexpr const char* kSaved = "，已保存";
constexpr const char* kSaveFailed = "，保存失败：";
constexpr const char* kSummaryPrefix = "（概要翻译）";
constexpr const char* kFullExportPrefix = "（完整翻译）";
constexpr const char* kPreviewEndMessage = "预览翻译结束";
constexpr const char* kSavedToMessage = "已保存到";

constexpr const char* kPreviewBlockMessage = "错误:预览翻译错误";
constexpr const char* kSummaryBlockMessage = "错误:概要翻译错误";

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int HexValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

void EraseAll(std::string& text, std::string_view what)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

// "a\\b" for the output box: the directory and the line, one separator between.
std::string JoinPath(const std::string& directory, const std::string& name)
{
    if (!directory.empty() && directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

// Runs of empty lines shrink to single line breaks.
void CollapseEmptyLines(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, kLineBreak) == 0) {
            out += kLineBreak;
            i += 2;
            while (text.compare(i, 2, kLineBreak) == 0)
                i += 2;
            continue;
        }
        out += text[i++];
    }
    text = std::move(out);
}

// The per-document buffer as the translation server client sees it: its text is
// kept for the result file and shown in the buffer box.
class BufferSink final : public JobSink {
public:
    explicit BufferSink(BatchSink& page) : m_page(page) {}

    void appendText(std::string_view utf8) override
    {
        m_text.append(utf8);
        m_page.appendTo(BatchBox::Buffer, utf8);
    }
    void setProgress(int) override {}
    MessageAnswer showMessage(const Message& message) override { return m_page.showMessage(message); }
    void jobFinished() override {}

    const std::string& text() const { return m_text; }

private:
    BatchSink& m_page;
    std::string m_text;
};

} // namespace

BatchStartCheck CheckBatchStart(BatchKind kind, const std::string& importDirectory, std::string_view list,
                                const std::string& exportDirectory)
{
    BatchStartCheck check;
    auto haveDocuments = [&](std::string_view text) {
        return IsExistingDirectory(importDirectory) && !text.empty();
    };
    switch (kind) {
    case BatchKind::Preview:
        if (!haveDocuments(list)) {
            check.error = kNothingToPreviewMessage;
            return check;
        }
        check.normalList = ListNormalForm(list);
        return check;
    case BatchKind::Summary:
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
    if (limit >= encoded.size())
        return encoded.size();
    // Walk the characters from the start: an escape of a UTF-8 lead byte opens a
    // character of two to four escapes.
    std::size_t at = 0;
    for (;;) {
        std::size_t length = 1;
        if (encoded[at] == '%' && at + 2 < encoded.size() && IsHexDigit(encoded[at + 1]) &&
            IsHexDigit(encoded[at + 2])) {
            const int byte = HexValue(encoded[at + 1]) * 16 + HexValue(encoded[at + 2]);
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
    std::string base(listLine);
    for (const char* extension : {".docx", ".doc", ".html", ".htm", ".txt"})
        EraseAll(base, extension);
    return base;
}

std::string BatchJob::translate(BatchKind kind, const std::string& encoded, std::stop_token cancel)
{
    m_sink.appendText("    ");
    BufferSink buffer(m_sink);
    const bool preview = kind == BatchKind::Preview;
    JobSink& target = preview ? static_cast<JobSink&>(m_sink) : buffer;
    TranslationServerClient client(m_settings, target, preview ? kPreviewBlockMessage : kSummaryBlockMessage,
                                   cancel, m_port);
    // Always by paragraph, and no progress: the batch progress moves per document.
    CutSegments(PrepareBatchWorkText(encoded), true, {}, [&](std::string_view segment) {
        if (cancel.stop_requested())
            return false;
        client.handleSegment(segment);
        return true;
    });
    return buffer.text();
}

void BatchJob::run(const Run& run, const std::atomic<bool>& stopFlag, std::stop_token cancel)
{
    const BatchKind kind = run.kind;
    m_sink.clear(BatchBox::DoneList);
    m_sink.clear(BatchBox::Output);
    m_sink.clear(BatchBox::Buffer);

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
    std::vector<std::string> paths;
    for (const std::string& line : lines) {
        if (line != kUnreadableNameMarker)
            paths.push_back(JoinPath(run.importDirectory, line));
    }
    std::optional<DocumentPrefetcher> documents;
    documents.emplace(paths, m_converters, m_reading, &stopFlag);

    std::set<std::string> resultNames; // of this run, so none overwrites another
    int progress = 0;
    std::size_t taken = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (stopFlag.load() || cancel.stop_requested())
            break;
        const std::string& line = lines[i];
        if (line == kUnreadableNameMarker)
            continue;
        m_sink.appendTo(BatchBox::DoneList, line + kLineBreak);
        const std::string& path = paths[taken];
        DocumentText document = documents->take(taken++, cancel);
        if (cancel.stop_requested())
            return;

        if (!document.ok()) {
            // Never translated with another document's text, and no result file.
            m_sink.appendText(path + kUnreadable + document.reason + kLineBreak);
        } else {
            CollapseEmptyLines(document.text);
            std::string encoded = UriComponentEncode(std::string_view(document.text));
            document.text = {};
            if (kind != BatchKind::FullExport) {
                const int length =
                    kind == BatchKind::Preview ? m_settings.previewLength() : m_settings.summaryLength();
                encoded.resize(EncodedCutLength(encoded, static_cast<std::size_t>(std::max(length, 0))));
            }
            if (kind == BatchKind::Preview)
                m_sink.appendText(path + kLineBreak + kPreviewHeadRule + kLineBreak);
            else
                m_sink.appendText(path + kTranslating + kLineBreak);

            const std::string translation = translate(kind, encoded, cancel);
            if (cancel.stop_requested())
                return;

            if (kind == BatchKind::Preview) {
                m_sink.appendText(kLineBreak + kPreviewRule + kLineBreak);
            } else {
                const bool summary = kind == BatchKind::Summary;
                const std::string directory =
                    summary ? m_settings.summaryExportDirectory() : m_settings.fullExportDirectory();
                const std::string stem =
                    (summary ? kSummaryPrefix : kFullExportPrefix) + ResultBaseName(line);
                std::string name = stem + ".doc";
                for (int n = 2; resultNames.contains(name); ++n)
                    name = stem + " (" + std::to_string(n) + ").doc";
                resultNames.insert(name);
                std::string reason;
                const bool saved = WriteGbkFile(JoinPath(directory, name), translation, &reason);
                std::string done = summary ? kSummaryDone : kFullExportDone;
                done += saved ? std::string(kSaved) : kSaveFailed + reason;
                m_sink.appendText(done + kLineBreak + (summary ? kSummaryRule : kFullExportRule) +
                                  kLineBreak);
                m_sink.clear(BatchBox::Buffer);
            }
        }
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

    EnumerateFiles(
        run.importDirectory, run.closePattern,
        [this](const std::string& directory, const std::string& name) {
            m_handle.CloseDocument(directory + name);
        },
        cancel);
    if (cancel.stop_requested())
        return;

    switch (kind) {
    case BatchKind::Preview:
        m_sink.showMessage(Message{kPreviewEndMessage, "", MessageButtons::Ok});
        m_handle.QuitApplication();
        break;
    case BatchKind::Summary:
        m_sink.showMessage(
            Message{kSavedToMessage + m_settings.summaryExportDirectory(), "", MessageButtons::Ok});
        m_handle.QuitApplication();
        break;
    case BatchKind::FullExport:
        m_handle.QuitApplication();
        m_sink.showMessage(
            Message{kSavedToMessage + m_settings.fullExportDirectory(), "", MessageButtons::Ok});
        break;
    }
    if (cancel.stop_requested())
        return;
    m_sink.jobFinished();
}

} // namespace lindora
