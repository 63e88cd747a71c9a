/*
 * Builds the batch page's boxes and buttons and wires them: folder pick, list import, open
 * buttons, clear buttons, start and stop, copy and export. startJob runs CheckBatchStart on the
 * page and, if it passes, starts a BatchJob on m_job with a fresh stop_source and copies of the
 * list and imported names. The job reports through a PageSink whose QueuedSink queues each call in
 * order to the sinkTarget lambdas, which write the boxes and the progress bar. stopJob stops the
 * newest run, closes the listed documents, quits the application and re-enables the start buttons
 * at once. That stopped run's later finish report then leaves the buttons alone.
 */
#include "batch/BatchPage.h"

#include "batch/ImportList.h"
#include "documents/DocumentReaderHandle.h"
#include "documents/ResultExport.h"
#include "support/FileEnumeration.h"
#include "ui/LineBreaks.h"
#include "ui/OutputBoxes.h"
#include "ui/PageFrame.h"
#include "ui/QueuedSink.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace lindora {

namespace {

// Messages of the folder picker, the import button and each open button's unusable directory.
constexpr const char* kPickFolderTitle = "请选择一个文件夹";
constexpr const char* kNoImportDirectoryMessage = "请选择目录";
constexpr const char* kImportDirectoryUnusable = "导入目录为空或格式错误，请重新浏览选择目录";
constexpr const char* kSummaryDirectoryUnusable =
    "尚未设置概要导出目录或设置目录不存在，请到软件系统设置窗口设置";
constexpr const char* kFullExportDirectoryUnusable =
    "尚未设置完全导出目录或设置目录不存在，请到软件系统设置窗口设置";

std::string coreText(const QPlainTextEdit* box)
{
    // The box text converted by ToCoreText and taken as UTF-8, the form the core functions take.
    return ToCoreText(box->toPlainText()).toStdString();
}

QString boxText(const std::string& core)
{
    return ToBoxText(core);
}

QPlainTextEdit* makeBox(const char* name, QWidget* parent, bool jobWritten)
{
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(qs(name));
    // Boxes a job writes keep no undo history; the import list does not wrap, so each list line
    // stays one visual line.
    if (jobWritten) {
        // Jobs only append; an undo history of every append would only cost memory.
        box->setUndoRedoEnabled(false);
    } else {
        box->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    return box;
}

// The job's reports, queued onto the UI thread in order; the boxes are the
// target's boxes 0 (output), 1 (done list) and 2 (buffer).
class PageSink final : public BatchSink {
public:
    // stop is the job's cancel token, handed to QueuedSink.
    PageSink(QObject* context, Dialogs& dialogs, std::stop_token stop, SinkTarget target)
        : m_queue(context, dialogs, std::move(stop), std::move(target))
    {}

    void appendText(std::string_view utf8) override { m_queue.appendText(utf8); }
    void setProgress(int percent) override { m_queue.setProgress(percent); }
    MessageAnswer showMessage(const Message& message) override { return m_queue.showMessage(message); }
    void jobFinished() override { m_queue.jobFinished(); }
    void appendTo(BatchBox box, std::string_view utf8) override
    {
        // The enum values 0, 1 and 2 are the box numbers sinkTarget casts back.
        m_queue.appendToBox(static_cast<int>(box), utf8);
    }
    void clear(BatchBox box) override { m_queue.clearBox(static_cast<int>(box)); }

private:
    QueuedSink m_queue;
};

} // namespace

BatchPage::BatchPage(TranslationSettings& settings, Dialogs& dialogs, DocumentReaderHandle& handle,
                     DocumentReader::Converters converters, int port, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_dialogs(dialogs), m_handle(handle),
      m_converters(std::move(converters)), m_port(port), m_openDirectory([](const std::string& directory) {
          QDesktopServices::openUrl(QUrl::fromLocalFile(qs(directory)));
      })
{
    QWidget* frame = AddPageFrame(this, "外形框4");

    auto button = [frame](const char* name, const char* caption) { return MakeButton(name, caption, frame); };
    auto label = [frame](const char* name, const char* caption) { return MakeLabel(name, caption, frame); };

    // Left: the import directory, the import list and the done list.
    auto* left = new QVBoxLayout;
    auto* directoryRow = new QHBoxLayout;
    QPushButton* browseButton = button("按钮25", "浏 览");
    m_importDirectory = new QLineEdit(frame);
    m_importDirectory->setObjectName(qs("edittext10"));
    QPushButton* importButton = button("按钮33", "导 入");
    QPushButton* openImport = button("按钮46", "打 开");
    openImport->setToolTip(qs("打开导入目录"));
    // Narrow buttons leave the path room.
    for (QPushButton* b : {browseButton, importButton, openImport}) {
        b->setFixedWidth(64);
    }
    directoryRow->addWidget(browseButton);
    directoryRow->addWidget(m_importDirectory, 1);
    directoryRow->addWidget(importButton);
    directoryRow->addWidget(openImport);
    left->addLayout(directoryRow);

    auto* importHead = new QHBoxLayout;
    importHead->addWidget(label("标签8", "导入文件列表："));
    importHead->addStretch(1);
    QPushButton* clearImport = button("按钮41", "清 空");
    importHead->addWidget(clearImport);
    left->addLayout(importHead);
    // Left column: import list 3 to done list 2; right column: output 4 to buffer 1; left to right
    // is 2 to 3.
    m_importList = makeBox("edittext11", frame, false);
    left->addWidget(m_importList, 3);

    auto* doneHead = new QHBoxLayout;
    doneHead->addWidget(label("标签9", "完成文件列表："));
    doneHead->addStretch(1);
    QPushButton* clearDone = button("按钮42", "清 空");
    doneHead->addWidget(clearDone);
    left->addLayout(doneHead);
    m_doneList = makeBox("edittext14", frame, true);
    // The done list is written by jobs yet also unwrapped, one document per line.
    m_doneList->setLineWrapMode(QPlainTextEdit::NoWrap);
    left->addWidget(m_doneList, 2);

    // Right: the jobs, their output, the buffer and the progress.
    auto* right = new QVBoxLayout;
    auto* jobRow = new QHBoxLayout;
    m_preview = button("按钮29", "内容预览");
    m_summary = button("按钮30", "导出概要");
    QPushButton* openSummary = button("按钮47", "打 开");
    openSummary->setToolTip(qs("打开概要导出目录"));
    m_fullExport = button("按钮31", "完全导出");
    QPushButton* openFull = button("按钮51", "打 开");
    openFull->setToolTip(qs("打开完全导出目录"));
    QPushButton* stopButton = button("按钮32", "终止操作");
    jobRow->addWidget(m_preview);
    jobRow->addSpacing(12);
    jobRow->addWidget(m_summary);
    jobRow->addWidget(openSummary);
    jobRow->addSpacing(12);
    jobRow->addWidget(m_fullExport);
    jobRow->addWidget(openFull);
    jobRow->addStretch(1);
    jobRow->addWidget(stopButton);
    right->addLayout(jobRow);

    m_output = makeBox("edittext12", frame, true);
    right->addWidget(m_output, 4);
    m_buffer = makeBox("edittext16", frame, true);
    right->addWidget(m_buffer, 1);
    m_progress = new QProgressBar(frame);
    m_progress->setObjectName(qs("进度条2"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    right->addWidget(m_progress);

    auto* outputRow = new QHBoxLayout;
    outputRow->addStretch(1);
    QPushButton* copyButton = button("按钮35", "复 制");
    QPushButton* clearOutput = button("按钮36", "清空");
    QPushButton* exportButton = button("按钮37", "导 出");
    outputRow->addWidget(copyButton);
    outputRow->addWidget(clearOutput);
    outputRow->addWidget(exportButton);
    right->addLayout(outputRow);

    auto* grid = new QHBoxLayout(frame);
    grid->addLayout(left, 2);
    grid->addSpacing(8);
    grid->addLayout(right, 3);

    connect(browseButton, &QPushButton::clicked, this, &BatchPage::browse);
    connect(importButton, &QPushButton::clicked, this, &BatchPage::importList);
    connect(openImport, &QPushButton::clicked, this,
            [this] { openDirectory(m_importDirectory->text().toStdString(), kImportDirectoryUnusable); });
    connect(openSummary, &QPushButton::clicked, this,
            [this] { openDirectory(m_settings.summaryExportDirectory(), kSummaryDirectoryUnusable); });
    connect(openFull, &QPushButton::clicked, this,
            [this] { openDirectory(m_settings.fullExportDirectory(), kFullExportDirectoryUnusable); });
    // The clear buttons act on their boxes directly and never touch a running job.
    connect(clearImport, &QPushButton::clicked, m_importList, &QPlainTextEdit::clear);
    connect(clearDone, &QPushButton::clicked, m_doneList, &QPlainTextEdit::clear);
    connect(m_preview, &QPushButton::clicked, this, [this] { startJob(BatchKind::Preview); });
    connect(m_summary, &QPushButton::clicked, this, [this] { startJob(BatchKind::Summary); });
    connect(m_fullExport, &QPushButton::clicked, this, [this] { startJob(BatchKind::FullExport); });
    connect(stopButton, &QPushButton::clicked, this, &BatchPage::stopJob);
    connect(copyButton, &QPushButton::clicked, this, &BatchPage::copyOutput);
    connect(clearOutput, &QPushButton::clicked, m_output, &QPlainTextEdit::clear);
    connect(exportButton, &QPushButton::clicked, this, &BatchPage::exportOutput);
}

BatchPage::~BatchPage() = default;

void BatchPage::browse()
{
    // A cancelled picker empties the box.
    const std::optional<std::string> folder =
        m_dialogs.pickFolder(kPickFolderTitle, m_importDirectory->text().toStdString());
    m_importDirectory->setText(qs(folder.value_or(std::string())));
}

void BatchPage::importList()
{
    // The list empties first, so an empty directory field leaves it empty beside the message.
    m_importList->clear();
    const std::string directory = m_importDirectory->text().toStdString();
    if (directory.empty()) {
        m_dialogs.showMessage(Message{kNoImportDirectoryMessage, "", MessageButtons::Ok});
        return;
    }
    const std::vector<ImportedName> names = ListImportDirectory(directory);
    // Replaces the names that each later run copies, so they match this import's list.
    m_importedNames = ImportNames(names);
    m_importList->setPlainText(boxText(ImportListText(names)));
}

void BatchPage::openDirectory(const std::string& directory, const char* message)
{
    // Existence is checked first, so the opener is never given a missing directory.
    if (!IsExistingDirectory(directory)) {
        m_dialogs.showMessage(Message{message, "", MessageButtons::Ok});
        return;
    }
    m_openDirectory(directory);
}

std::string BatchPage::closePattern() const
{
    // With no pattern source set, the close pass matches "*.*", the same as Run's default.
    return m_filePattern ? m_filePattern() : std::string("*.*");
}

void BatchPage::startJob(BatchKind kind)
{
    const std::string directory = m_importDirectory->text().toStdString();
    // Preview also reads the full-export directory, which CheckBatchStart does not use for it.
    const std::string exportDirectory =
        kind == BatchKind::Summary ? m_settings.summaryExportDirectory() : m_settings.fullExportDirectory();
    const BatchStartCheck check = CheckBatchStart(kind, directory, coreText(m_importList), exportDirectory);
    if (check.normalList) {
        const QString normal = boxText(*check.normalList);
        // The box is rewritten only when the normal form differs, since setPlainText resets its
        // undo history and cursor.
        if (normal != m_importList->toPlainText()) {
            m_importList->setPlainText(normal);
        }
    }
    if (!check.error.empty()) {
        m_dialogs.showMessage(Message{check.error, kBatchErrorTitle, MessageButtons::Ok});
        return;
    }

    // Buttons are disabled before the job starts, so a second click cannot start another run.
    setStartButtonsEnabled(false);
    m_progress->setValue(0);
    std::stop_source stopRequest;
    // Only the newest run's source is kept, so stopJob stops that run alone.
    m_stopRequest = stopRequest;
    // The run holds copies, so box edits during a job do not reach it.
    BatchJob::Run run{kind, directory, *check.normalList, closePattern(), m_importedNames};
    m_job.start([this, run = std::move(run), stopRequest, reading = m_reading](std::stop_token cancel) {
        PageSink sink(this, m_dialogs, cancel, sinkTarget(stopRequest));
        // The job sees stopRequest's token; the page keeps the source for stopJob.
        BatchJob(m_settings, sink, m_handle, m_converters, m_port, reading)
            .run(run, stopRequest.get_token(), cancel);
    });
}

void BatchPage::stopJob()
{
    // The stop is asked for without waiting: the job finishes the document in translation and runs
    // its end steps.
    m_stopRequest.request_stop();
    // Forgetting documents and quitting never wait for a document being read.
    const std::string directory = m_importDirectory->text().toStdString();
    for (const std::string& line : SplitListLines(coreText(m_importList))) {
        // Each list line is joined to the directory with "/", as the box shows it.
        m_handle.CloseDocument(directory + "/" + line);
    }
    m_handle.QuitApplication();
    // Buttons come back at once; the stopped run's finish report leaves them alone.
    setStartButtonsEnabled(true);
}

SinkTarget BatchPage::sinkTarget(std::stop_source stopRequest)
{
    SinkTarget target;
    target.append = [this](const QString& text) { AppendToOutputBox(m_output, text); };
    target.appendToBox = [this](int which, const QString& text) {
        AppendToOutputBox(box(static_cast<BatchBox>(which)), text);
    };
    target.clearBox = [this](int which) { box(static_cast<BatchBox>(which))->clear(); };
    // Values above 100 show as 100.
    target.progress = [this](int percent) { m_progress->setValue(std::min(percent, 100)); };
    // After "终止操作" the buttons are the stop's: another job may hold them by now.
    target.finished = [this, stopRequest] {
        if (!stopRequest.stop_requested()) {
            setStartButtonsEnabled(true);
        }
    };
    return target;
}

QPlainTextEdit* BatchPage::box(BatchBox which) const
{
    // Output, and any value outside the enum, falls through to the output box.
    switch (which) {
    case BatchBox::DoneList:
        return m_doneList;
    case BatchBox::Buffer:
        return m_buffer;
    case BatchBox::Output:
        break;
    }
    return m_output;
}

void BatchPage::setStartButtonsEnabled(bool enabled)
{
    setStartAllowed(enabled);
    // Listeners hear that jobs run whenever the start buttons are off; setStartAllowed changes the
    // buttons alone, with no signal.
    emit jobsRunningChanged(!enabled);
}

void BatchPage::setStartAllowed(bool allowed)
{
    m_preview->setEnabled(allowed);
    m_summary->setEnabled(allowed);
    m_fullExport->setEnabled(allowed);
}

void BatchPage::copyOutput()
{
    // Copies the box text as shown, not the core form.
    QApplication::clipboard()->setText(m_output->toPlainText());
}

void BatchPage::exportOutput()
{
    // m_clock is dereferenced without a check, so it must be set before export is clicked.
    const ExportOutcome outcome = ExportPageOutput(ExportSource::BatchPage, coreText(m_output),
                                                   m_settings.textExportDirectory(), *m_clock);
    m_dialogs.showMessage(Message{outcome.message(), "", MessageButtons::Ok});
}

} // namespace lindora
