/*
 * Builds the online page's widgets, wires its buttons, and runs each translation as a WorkerJob on
 * its own thread. The job gets an EngineContext built from the page's translator, language
 * selection, random source and clock. It reports through a QueuedSink whose callbacks append to
 * the result box, move the progress bar and re-enable "翻 译". fillLanguages must run after
 * construction, because the language boxes start empty and only it loads the translator and fills
 * them.
 */
#include "engines/OnlinePage.h"

#include "documents/DocumentReaderHandle.h"
#include "documents/ResultExport.h"
#include "engines/EngineDispatcher.h"
#include "ui/LineBreaks.h"
#include "ui/OutputBoxes.h"
#include "ui/PageFrame.h"
#include "ui/TextBoxes.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMetaObject>

namespace lindora {

namespace {

constexpr const char* kErrorTitle = "错误！";

} // namespace

// The initializers depend on declaration order: m_options is set before the clocks and random
// source read it, and m_systemRandom and m_systemClock exist before the references that may point
// at them.
OnlinePage::OnlinePage(TranslationSettings& settings, Dialogs& dialogs, Options options, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_dialogs(dialogs), m_options(std::move(options)),
      m_systemClock(m_options.time ? *m_options.time : Clock::system()),
      m_random(m_options.random ? *m_options.random : m_systemRandom),
      m_clock(m_options.clock ? *m_options.clock : m_systemClock), m_translator(m_options.engines, m_random),
      m_import(this, dialogs, kNoOfficeOnlineMessage)
{
    QWidget* frame = AddPageFrame(this, "外形框7");

    auto* caption = MakeLabel("标签4wai", "通过多个网络接口加混淆技术随机翻译，确保信息安全", frame);
    QFont captionFont = caption->font();
    captionFont.setBold(true);
    caption->setFont(captionFont);
    caption->setStyleSheet(QStringLiteral("color: #1f4e8c;"));

    // The boxes start empty: the start-up fills them from the language map.
    m_sourceLanguage = MakeComboBox("组合框_原文wai", {}, frame);
    m_targetLanguage = MakeComboBox("组合框_译文wai", {}, frame);
    m_sourceLanguage->setMinimumWidth(110);
    m_targetLanguage->setMinimumWidth(90);
    m_interfaceMode = MakeComboBox("组合框5wai", {"显示翻译接口", "不显示接口"}, frame);
    m_cutMode = MakeComboBox("组合框2wai", {"分段翻译", "分句翻译"}, frame);
    // A language pair that nothing reads; kept hidden so it does not invite a choice.
    MakeComboBox("组合框1wai", {"英文转中文", "中文转英文", "德语转中文"}, frame)->setVisible(false);

    auto* selectors = new QHBoxLayout;
    selectors->addWidget(MakeLabel("标签5wai", "务必先设定语种，源语种：", frame));
    selectors->addWidget(m_sourceLanguage);
    selectors->addSpacing(12);
    selectors->addWidget(MakeLabel("标签6wai", "目的语种：", frame));
    selectors->addWidget(m_targetLanguage);
    selectors->addStretch(1);
    selectors->addWidget(m_interfaceMode);
    selectors->addWidget(m_cutMode);

    m_source = MakeTextBox("编辑框1wai", frame);
    m_results = MakeTextBox("编辑框2wai", frame);
    // The results are a record that the job only appends to; an undo history of
    // every append would only cost memory.
    m_results->setUndoRedoEnabled(false);
    // The job's iFlytek result handler writes each reported iFlytek translation into this hidden
    // box.
    m_lastIflytek = MakeTextBox("超级编辑框1wai", frame);
    m_lastIflytek->setVisible(false);
    m_progress = new QProgressBar(frame);
    m_progress->setObjectName(qs("进度条4wai"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);

    auto* grid = new QGridLayout(frame);
    grid->addWidget(caption, 0, 0, 1, 3);
    grid->addLayout(selectors, 1, 0, 1, 3);
    grid->addWidget(m_source, 2, 0);
    grid->addWidget(m_results, 2, 2);
    grid->addWidget(m_progress, 3, 2);
    grid->setColumnMinimumWidth(1, 16);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(2, 1);

    auto* leftRow = new QHBoxLayout;
    auto* rightRow = new QHBoxLayout;
    grid->addLayout(leftRow, 4, 0);
    grid->addLayout(rightRow, 4, 2);
    auto add = [frame](QHBoxLayout* row, const char* name, const char* text) {
        QPushButton* button = MakeButton(name, text, frame);
        row->addWidget(button);
        return button;
    };
    connect(add(leftRow, "按钮2wai", "粘 贴"), &QPushButton::clicked, this, &OnlinePage::paste);
    connect(add(leftRow, "按钮3wai", "清 空"), &QPushButton::clicked, this,
            [this] { m_source->setPlainText({}); });
    QPushButton* importButton = add(leftRow, "按钮22wai", "导 入");
    m_import.setButton(importButton);
    connect(importButton, &QPushButton::clicked, this, &OnlinePage::importDocument);
    m_translate = add(leftRow, "按钮14wai", "翻 译");
    connect(m_translate, &QPushButton::clicked, this, &OnlinePage::startTranslation);

    connect(add(rightRow, "按钮23wai", "终 止"), &QPushButton::clicked, this, &OnlinePage::stopTranslation);
    connect(add(rightRow, "按钮4wai", "复 制"), &QPushButton::clicked, this, &OnlinePage::copyResults);
    connect(add(rightRow, "按钮6wai", "清空"), &QPushButton::clicked, this,
            [this] { m_results->setPlainText({}); });
    connect(add(rightRow, "按钮24wai", "导 出"), &QPushButton::clicked, this, &OnlinePage::exportResults);

    // Jobs read the chosen languages at each request: every change is published.
    connect(m_sourceLanguage, &QComboBox::currentTextChanged, this,
            [this](const QString& name) { m_languages.setSource(name.toStdString()); });
    connect(m_targetLanguage, &QComboBox::currentTextChanged, this,
            [this](const QString& name) { m_languages.setTarget(name.toStdString()); });
    // activated fires only on a user's pick, so the selections made in fillLanguages do not bring
    // up the auto-detect advice.
    connect(m_sourceLanguage, &QComboBox::activated, this, &OnlinePage::onSourceLanguagePicked);
}

OnlinePage::~OnlinePage() = default;

void OnlinePage::fillLanguages()
{
    m_translator.load(m_options.baiduSettingsPath);

    auto fill = [](QComboBox* box, const LanguageBoxItems& items) {
        box->clear();
        for (const std::string& name : items.items) {
            box->addItem(qs(name));
        }
        if (items.selectFirst && box->count() > 0) {
            // A change of index emits currentTextChanged, which publishes the name to m_languages.
            box->setCurrentIndex(0);
        }
    };
    fill(m_sourceLanguage, SourceLanguageItems(m_translator.languages()));
    fill(m_targetLanguage, TargetLanguageItems(m_translator.languages()));
    // English to Chinese.
    m_sourceLanguage->setCurrentIndex(2);
    m_targetLanguage->setCurrentIndex(0);
    m_cutMode->setCurrentText(qs("分段翻译"));
}

void OnlinePage::onSourceLanguagePicked(int index)
{
    // Index 0 is 自动检测, the table's first name.
    if (index == 0) {
        m_dialogs.showMessage(Message{kAutoDetectAdvice, "", MessageButtons::Ok});
    }
}

void OnlinePage::paste()
{
    // paste inserts at the caret, replacing any selection.
    m_source->setFocus();
    m_source->paste();
}

void OnlinePage::copyResults()
{
    QApplication::clipboard()->setText(m_results->toPlainText());
}

void OnlinePage::importDocument()
{
    m_import.start(m_importReader, [this](const QString& text) {
        // As "粘 贴" does: the text replaces the selection at the caret.
        m_source->setFocus();
        m_source->insertPlainText(text);
    });
}

void OnlinePage::startTranslation()
{
    // An empty box never starts a job, and the button state is left as it was.
    if (m_source->document()->isEmpty()) {
        m_dialogs.showMessage(Message{kNoSourceMessage, kErrorTitle, MessageButtons::Ok, MessageIcon::Error});
        return;
    }
    // The text is copied on the page's thread, so the job never reads the widget.
    std::u16string source = ToCoreUtf16(m_source->toPlainText());
    // Re-enabled by the sink's finishing callback or by "终 止".
    m_translate->setEnabled(false);
    m_job.start([this, source = std::move(source)](std::stop_token stop) {
        QueuedSink sink(this, m_dialogs, stop, sinkTarget());
        // The context shares the page's translator, language selection, random source and clock
        // with the job. m_job, the last member, is destroyed first, so these outlive the run.
        EngineContext context(m_options.engines, m_translator, m_languages, m_random, m_clock, sink, stop);
        context.setIflytekResultHandler([this, stop](const std::string& text) {
            // The text is converted on the job thread and shown on the page's thread. The stop
            // check there drops a result that arrives after "终 止".
            QMetaObject::invokeMethod(
                this,
                [this, stop, text = qs(text)] {
                    if (!stop.stop_requested()) {
                        m_lastIflytek->setPlainText(text);
                    }
                },
                Qt::QueuedConnection);
        });
        EngineDispatcher(context).run(source);
    });
}

SinkTarget OnlinePage::sinkTarget()
{
    // Progress above 100 is shown as 100.
    return SinkTarget{[this](const QString& text) { AppendToOutputBox(m_results, text); },
                      [this](int percent) { m_progress->setValue(std::min(percent, 100)); },
                      [this] { m_translate->setEnabled(true); }};
}

void OnlinePage::stopTranslation()
{
    // The button is enabled at once, without waiting for the job's thread to end.
    m_job.requestStop();
    m_translate->setEnabled(true);
}

void OnlinePage::exportResults()
{
    QString output = m_results->toPlainText();
    // toPlainText separates lines with LF and the export writes CRLF, so "a\nb" becomes "a\r\nb".
    output.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // The export file name comes from m_clock, so a frozen test clock gives a fixed name.
    const ExportOutcome outcome = ExportPageOutput(ExportSource::OnlinePage, output.toStdString(),
                                                   m_settings.textExportDirectory(), m_clock);
    // Success and failure both end in a message box with the outcome's text.
    m_dialogs.showMessage(Message{outcome.message(), "", MessageButtons::Ok});
}

} // namespace lindora
