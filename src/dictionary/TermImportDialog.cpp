/*
 * Runs the import of one term file from a modal dialog. start() reads the file and compares it
 * with the store, and showPreview() shows the plan. startImport() writes the plan, and
 * finishImport() reports the outcome and closes the dialog. Each step runs through m_job with a
 * store and a stop token. Its results come back through queued calls on the dialog, so members and
 * widgets change only from the dialog's event loop. m_busy and m_writing, set through setBusy,
 * decide which buttons work and whether closing stops a write or closes the dialog.
 */
#include "dictionary/TermImportDialog.h"

#include "dictionary/TermFileReader.h"
#include "dictionary/TermLanguages.h"
#include "ui/Widgets.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace lindora {

namespace {

// Only '/' is treated as a separator: the label shows what follows the last one, and a path
// without one is shown whole.
std::string fileName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

TermImportDialog::TermImportDialog(std::string address, DictionaryOptions options, Dialogs& dialogs,
                                   QWidget* parent)
    : QDialog(parent), m_dialogs(dialogs), m_job(std::move(address), options)
{
    setObjectName(QStringLiteral("对话框_导入术语"));
    setWindowTitle(QStringLiteral("导入术语"));
    setWindowModality(Qt::WindowModal);
    // With this attribute set, closing deletes the dialog, and the destructor then aborts the
    // running job.
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
}

TermImportDialog::~TermImportDialog()
{
    // the job reports to this dialog: it ends before any member goes
    m_job.abort();
}

void TermImportDialog::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    m_file = new QLabel(this);
    m_file->setObjectName(QStringLiteral("标签_导入文件"));
    m_file->setWordWrap(true);
    layout->addWidget(m_file);
    m_preview = new QLabel(this);
    m_preview->setObjectName(QStringLiteral("标签_导入预览"));
    m_preview->setWordWrap(true);
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_preview->setMinimumWidth(440);
    layout->addWidget(m_preview, 1);

    auto* languageRow = new QHBoxLayout;
    m_languageCaption = new QLabel(QStringLiteral("文件没有注明语种的词条按此语种导入："), this);
    m_language = new QComboBox(this);
    m_language->setObjectName(QStringLiteral("组合框_导入语种"));
    for (const std::string_view name : TermLanguageNames()) {
        m_language->addItem(qs(name));
    }
    m_language->setCurrentText(qs(kDefaultTermLanguage));
    languageRow->addWidget(m_languageCaption);
    languageRow->addWidget(m_language);
    languageRow->addStretch();
    layout->addLayout(languageRow);
    // The language row stays hidden until a read file reports rows that need a language.
    m_languageCaption->hide();
    m_language->hide();

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("进度条_导入"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    layout->addWidget(m_progress);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_import = MakeButton("按钮_开始导入", "导 入", this);
    m_stop = MakeButton("按钮_停止导入", "停 止", this);
    auto* close = MakeButton("按钮_关闭导入", "关 闭", this);
    buttons->addWidget(m_import);
    buttons->addWidget(m_stop);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    m_import->setEnabled(false);
    m_stop->setEnabled(false);

    connect(m_import, &QPushButton::clicked, this, &TermImportDialog::startImport);
    connect(m_stop, &QPushButton::clicked, this, &TermImportDialog::stopOrClose);
    connect(close, &QPushButton::clicked, this, &TermImportDialog::stopOrClose);
    // Changing the language plans again, because rows without a 语种 take it and may then match
    // different stored rows. The change is ignored before a file is read and while a job runs.
    connect(m_language, &QComboBox::currentTextChanged, this, [this] {
        if (m_content && !m_busy) {
            plan();
        }
    });
}

void TermImportDialog::setBusy(bool busy, bool writing)
{
    m_busy = busy;
    m_writing = busy && writing;
    // Import is possible only when the dialog is idle with a plan that has rows; showFailure and
    // finishImport both clear the plan.
    m_import->setEnabled(!busy && m_plan && !m_plan->rows.empty());
    m_stop->setEnabled(busy);
    m_language->setEnabled(!busy);
    if (busy && !writing) {
        m_progress->setRange(0, 0); // no measure of a read: the bar just moves
    } else {
        m_progress->setRange(0, 100);
    }
}

void TermImportDialog::start(const std::string& path)
{
    m_path = path;
    m_file->setText(QStringLiteral("文件：") + qs(fileName(path)));
    m_preview->setText(QStringLiteral("正在读取文件……"));
    setBusy(true, false);
    // The language is read from the widget here and copied into the job together with the path, so
    // the job touches no widget.
    const std::string language = m_language->currentText().toStdString();
    m_job.start([this, path, language](TermStore* store, std::stop_token stop) {
        // The content is held by a shared pointer, so the queued call can keep it in m_content
        // while the comparison below still reads it.
        auto content = std::make_shared<TermFileContent>(ReadTermFile(path, std::nullopt, stop));
        // After a stop, nothing is reported back to the dialog.
        if (stop.stop_requested()) {
            return;
        }
        if (!content->error.empty()) {
            const QString text = QStringLiteral("无法读取文件：") + qs(content->error);
            QMetaObject::invokeMethod(
                this, [this, text] { showFailure(text); }, Qt::QueuedConnection);
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this, content] {
                m_content = content;
                m_file->setText(QStringLiteral("文件：%1（%2，%3）")
                                    .arg(qs(fileName(m_path)), qs(TermFileFormatName(content->format)),
                                         qs(content->encoding)));
                // The comparison below uses the language chosen when the read began; choosing
                // another one once the row is shown plans again through plan().
                const bool choose = content->needsLanguage();
                m_languageCaption->setVisible(choose);
                m_language->setVisible(choose);
                m_preview->setText(QStringLiteral("正在与词库比较……"));
            },
            Qt::QueuedConnection);
        comparePlan(*content, language, store, stop);
    });
}

void TermImportDialog::plan()
{
    setBusy(true, false);
    m_preview->setText(QStringLiteral("正在与词库比较……"));
    const std::string language = m_language->currentText().toStdString();
    // The copy keeps the content alive for the job even if a later read replaces m_content in the
    // meantime.
    std::shared_ptr<const TermFileContent> content = m_content;
    m_job.start([this, content, language](TermStore* store, std::stop_token stop) {
        comparePlan(*content, language, store, stop);
    });
}

void TermImportDialog::comparePlan(const TermFileContent& content, const std::string& language, TermStore* store,
                                   std::stop_token stop)
{
    // With no store there is nothing to compare, so the dialog shows a failure and keeps no plan.
    if (!store) {
        QMetaObject::invokeMethod(
            this, [this] { showFailure(QStringLiteral("词库连接失败")); }, Qt::QueuedConnection);
        return;
    }
    auto plan = std::make_shared<ImportPlan>(PlanTermImport(content, language, *store, stop));
    QMetaObject::invokeMethod(
        this,
        [this, plan] {
            m_plan = plan;
            showPreview();
        },
        Qt::QueuedConnection);
}

void TermImportDialog::showPreview()
{
    // A stopped or failed lookup is shown as a failure, which also drops the plan, so Import stays
    // disabled.
    if (m_plan->status != TermJobStatus::Done) {
        showFailure(QStringLiteral("无法与词库比较：") + qs(m_plan->error));
        return;
    }
    QStringList lines;
    for (const std::string& line : ImportPreviewLines(*m_content, *m_plan)) {
        lines << qs(line);
    }
    m_preview->setText(lines.join(QLatin1Char('\n')));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    setBusy(false, false);
}

void TermImportDialog::showFailure(const QString& text)
{
    m_plan.reset();
    m_preview->setText(text);
    setBusy(false, false);
    m_progress->setValue(0);
}

void TermImportDialog::startImport()
{
    // Ignores a second click, or a click after the plan was dropped.
    if (m_busy || !m_plan || m_plan->rows.empty()) {
        return;
    }
    setBusy(true, true);
    m_progress->setValue(0);
    // The preview text is kept and the status is appended to it, so the counts stay visible during
    // the write.
    m_preview->setText(m_preview->text() + QStringLiteral("\n\n正在导入……"));
    std::shared_ptr<const ImportPlan> plan = m_plan;
    m_job.start([this, plan](TermStore* store, std::stop_token stop) {
        ImportOutcome outcome;
        if (!store) {
            outcome.status = TermJobStatus::Failed;
            outcome.error = "词库连接失败";
            // With no store nothing is written, so every row of the plan counts as remaining.
            outcome.remaining = plan->rows.size();
        } else {
            outcome = RunTermImport(
                plan->rows, *store,
                [this](std::size_t done, std::size_t total) {
                    // For example, 250 of 1000 rows handled gives 25, and an empty total shows 100
                    // rather than dividing by zero.
                    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
                    QMetaObject::invokeMethod(
                        this, [this, percent] { m_progress->setValue(percent); }, Qt::QueuedConnection);
                },
                stop);
        }
        QMetaObject::invokeMethod(
            this, [this, outcome] { finishImport(outcome); }, Qt::QueuedConnection);
    });
}

void TermImportDialog::stopOrClose()
{
    // While writing, the first press asks the job to stop and disables Stop. Later presses,
    // including Close, only wait for finishImport.
    if (m_writing) {
        // the batch in flight is written whole; the import ends after it
        if (!m_stopping) {
            m_stopping = true;
            m_stop->setEnabled(false);
            m_preview->setText(m_preview->text() + QStringLiteral("\n正在停止（当前一批写完为止）……"));
            m_job.requestStop();
        }
        return;
    }
    // reading or looking up only: closing ends it at once
    close();
}

void TermImportDialog::reject()
{
    // Escape reaches reject(), so during a write it stops the import instead of closing the dialog
    // in the middle of a batch.
    if (m_writing) {
        stopOrClose();
        return;
    }
    QDialog::reject();
}

void TermImportDialog::finishImport(const ImportOutcome& outcome)
{
    // what the plan held is written (or given up): nothing is left to import
    m_plan.reset();
    setBusy(false, false);
    // A stopped or failed import leaves the bar at the last reported percentage; only a finished
    // one fills it.
    m_progress->setValue(outcome.status == TermJobStatus::Done ? 100 : m_progress->value());
    m_dialogs.showMessage({ImportOutcomeMessage(outcome), "", MessageButtons::Ok, MessageIcon::None});
    // Listeners are told only when at least one row reached the store.
    if (outcome.written > 0) {
        emit imported();
    }
    close();
}

} // namespace lindora
