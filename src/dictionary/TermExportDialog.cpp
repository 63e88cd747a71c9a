/*
 * Builds the export dialog and runs one export at a time on m_job. startExport asks for a file
 * name, adds the format's extension when the name has none that TermFileFormatForPath knows, and
 * starts either ExportTermRows over a copy of the shown rows or ExportTermStore over the job's
 * store. The worker posts progress and the outcome back with queued invokeMethod calls, so widgets
 * change only on the dialog's thread. While m_busy is set, reject asks the job to stop instead of
 * closing. finishExport clears m_busy, shows the outcome message and closes the dialog, which
 * deletes itself on close.
 */
#include "dictionary/TermExportDialog.h"

#include "ui/Widgets.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace lindora {

namespace {

// These three arrays run in parallel: the combo box index picks the same entry in each, so a new
// format needs an entry in all three at the same position.
constexpr TermFileFormat kFormats[] = {TermFileFormat::Tbx, TermFileFormat::Csv, TermFileFormat::Tsv};
constexpr const char* kFormatCaptions[] = {"TBX（术语交换格式，翻译软件通用）", "CSV（可用 Excel 打开）",
                                           "TSV（制表符分隔的词汇表）"};
constexpr const char* kFormatFilters[] = {"TBX 文件|*.tbx", "CSV 文件|*.csv", "TSV 文件|*.tsv"};

} // namespace

TermExportDialog::TermExportDialog(std::string address, DictionaryOptions options, Dialogs& dialogs,
                                   std::vector<TermRow> shownRows, QWidget* parent)
    : QDialog(parent), m_dialogs(dialogs), m_job(std::move(address), options),
      m_shownRows(std::move(shownRows))
{
    setObjectName(QStringLiteral("对话框_导出术语"));
    setWindowTitle(QStringLiteral("导出术语"));
    setWindowModality(Qt::WindowModal);
    // With this flag, the close() in finishExport also frees the dialog, and the destructor then
    // aborts the job.
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
}

TermExportDialog::~TermExportDialog()
{
    // the job reports to this dialog: it ends before any member goes
    m_job.abort();
}

void TermExportDialog::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    // The caption carries the row count fixed at construction, e.g. "列表中显示的 42 条".
    m_shown = new QRadioButton(QStringLiteral("列表中显示的 %1 条").arg(m_shownRows.size()), this);
    m_shown->setObjectName(QStringLiteral("单选框_导出列表"));
    m_all = new QRadioButton(QStringLiteral("整个词库"), this);
    m_all->setObjectName(QStringLiteral("单选框_导出全部"));
    layout->addWidget(m_shown);
    layout->addWidget(m_all);
    // what the user looked up is the likelier wish; an empty list leaves only the table
    m_shown->setEnabled(!m_shownRows.empty());
    (m_shownRows.empty() ? m_all : m_shown)->setChecked(true);

    auto* form = new QFormLayout;
    m_format = new QComboBox(this);
    m_format->setObjectName(QStringLiteral("组合框_导出格式"));
    for (const char* caption : kFormatCaptions) {
        m_format->addItem(QString::fromUtf8(caption));
    }
    form->addRow(QStringLiteral("格式："), m_format);
    layout->addLayout(form);

    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("标签_导出状态"));
    m_state->setWordWrap(true);
    m_state->setMinimumWidth(380);
    layout->addWidget(m_state);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("进度条_导出"));
    // The range matches the percent that the ExportTermStore progress callback computes, so the
    // bar needs no scaling.
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    layout->addWidget(m_progress);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_export = new QPushButton(QStringLiteral("导 出…"), this);
    m_export->setObjectName(QStringLiteral("按钮_开始导出"));
    m_stop = new QPushButton(QStringLiteral("停 止"), this);
    m_stop->setObjectName(QStringLiteral("按钮_停止导出"));
    auto* close = new QPushButton(QStringLiteral("关 闭"), this);
    close->setObjectName(QStringLiteral("按钮_关闭导出"));
    buttons->addWidget(m_export);
    buttons->addWidget(m_stop);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    m_stop->setEnabled(false);

    connect(m_export, &QPushButton::clicked, this, &TermExportDialog::startExport);
    // Stop and Close both go through reject, so either one stops a running export instead of
    // closing.
    connect(m_stop, &QPushButton::clicked, this, &TermExportDialog::reject);
    connect(close, &QPushButton::clicked, this, &TermExportDialog::reject);
}

void TermExportDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_export->setEnabled(!busy);
    m_stop->setEnabled(busy);
    // The shown-rows choice stays disabled after a run when the list was empty, so an empty list
    // can never be exported.
    m_shown->setEnabled(!busy && !m_shownRows.empty());
    m_all->setEnabled(!busy);
    m_format->setEnabled(!busy);
}

void TermExportDialog::startExport()
{
    if (m_busy) {
        return;
    }
    // currentIndex is -1 when nothing is selected; clamping to 0 keeps the index inside the three
    // arrays.
    const int index = std::max(0, m_format->currentIndex());
    const TermFileFormat format = kFormats[index];
    const std::string extension(TermFileExtension(format));
    std::optional<std::string> chosen =
        m_dialogs.saveFile("导出术语", kFormatFilters[index], "词汇表" + extension);
    if (!chosen || chosen->empty()) {
        return;
    }
    std::string path = *chosen;
    // A name whose extension is already known is kept as typed, even if it belongs to another
    // format: "terms" becomes "terms.tbx" with TBX chosen, but "terms.txt" stays as typed and is
    // written as TBX.
    if (!TermFileFormatForPath(path)) {
        path += extension;
    }
    setBusy(true);
    m_progress->setValue(0);
    m_state->setText(QStringLiteral("正在导出到 ") + qs(path) + QStringLiteral("……"));
    if (m_shown->isChecked()) {
        // The worker gets its own copy of the rows, so it never reads m_shownRows while the UI
        // thread owns it.
        std::vector<TermRow> rows = m_shownRows;
        m_job.start(
            [this, rows = std::move(rows), path, format](TermStore*, std::stop_token stop) {
                const ExportOutcome outcome = ExportTermRows(rows, path, format, stop);
                QMetaObject::invokeMethod(
                    this, [this, outcome, path] { finishExport(outcome, path); }, Qt::QueuedConnection);
            },
            false);
        return;
    }
    m_job.start([this, path, format](TermStore* store, std::stop_token stop) {
        // The outcome starts as a failure and stays one when the job hands over no store.
        ExportOutcome outcome{TermJobStatus::Failed, "词库连接失败", 0};
        if (store) {
            outcome = ExportTermStore(
                *store, path, format,
                [this](std::size_t done, std::size_t total) {
                    // A total of zero counts as finished rather than dividing by zero. For
                    // example, done 250 of total 1000 gives 25.
                    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
                    QMetaObject::invokeMethod(
                        this, [this, percent] { m_progress->setValue(percent); }, Qt::QueuedConnection);
                },
                stop);
        }
        QMetaObject::invokeMethod(
            this, [this, outcome, path] { finishExport(outcome, path); }, Qt::QueuedConnection);
    });
}

void TermExportDialog::reject()
{
    if (m_busy) {
        // The dialog stays open until the worker posts finishExport. Disabling Stop keeps a second
        // press from repeating the request.
        m_job.requestStop();
        m_stop->setEnabled(false);
        m_state->setText(QStringLiteral("正在停止……"));
        return;
    }
    QDialog::reject();
}

void TermExportDialog::finishExport(const ExportOutcome& outcome, const std::string& path)
{
    setBusy(false);
    if (outcome.status == TermJobStatus::Done) {
        // Only a finished export fills the bar; a stopped or failed one leaves it at the last
        // reported percent.
        m_progress->setValue(100);
    }
    m_dialogs.showMessage({ExportOutcomeMessage(outcome, path), "", MessageButtons::Ok, MessageIcon::None});
    // setBusy(false) has already run, so the dialog is idle when it closes.
    close();
}

} // namespace lindora
