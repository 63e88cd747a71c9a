#include "translate/TextPage.h"

#include "documents/DocumentReaderHandle.h"
#include "documents/ResultExport.h"
#include "translate/DictionaryTermLookup.h"
#include "translate/FolderListing.h"
#include "translate/LanguageWarning.h"
#include "translate/ReviewedTranslations.h"
#include "translate/TermCheckPanel.h"
#include "translate/TextJob.h"
#include "ui/LineBreaks.h"
#include "ui/OutputBoxes.h"
#include "ui/PageFrame.h"
#include "ui/QueuedSink.h"
#include "ui/TextBoxes.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QTextCursor>

namespace lindora {

namespace {

constexpr const char* kErrorTitle = "错误！";
// With a border of its own the box is drawn flat, in exactly this colour.
constexpr const char* kRedSelector =
    "QComboBox { background-color: rgb(255, 0, 0); border: 1px solid rgb(128, 0, 0); padding: 2px 4px; }";

} // namespace

TextPage::TextPage(TranslationSettings& settings, Dialogs& dialogs, BlinkHelper& blink,
                   DocumentReaderHandle& reader, int port, DictionaryOptions dictionary, QWidget* languageBox,
                   QWidget* parent)
    : QWidget(parent), m_settings(settings), m_dialogs(dialogs), m_blink(blink), m_languageBox(languageBox),
      m_reader(reader), m_port(port), m_dictionary(dictionary), m_import(this, dialogs, kNoOfficeMessage)
{
    QWidget* frame = AddPageFrame(this, "外形框1");

    m_source = MakeTextBox("edittext1", frame);
    m_output = MakeTextBox("edittext2", frame);
    // The output is a record of results that jobs only append to; an undo history
    // of every append would only cost memory.
    m_output->setUndoRedoEnabled(false);
    m_progress = new QProgressBar(frame);
    m_progress->setObjectName(qs("进度条3"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);

    auto* grid = new QGridLayout(frame);
    grid->addWidget(m_source, 0, 0);
    auto* middle = new QPushButton(frame);
    middle->setObjectName(qs("按钮26"));
    middle->setFlat(true);
    middle->setFixedWidth(16);
    middle->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(middle, 0, 1);
    grid->addWidget(m_output, 0, 2);
    grid->addWidget(m_progress, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);

    auto* leftRow = new QHBoxLayout;
    auto* rightRow = new QHBoxLayout;
    grid->addLayout(leftRow, 2, 0);
    grid->addLayout(rightRow, 2, 2);

    auto add = [frame](QHBoxLayout* row, const char* name, const char* caption) {
        QPushButton* button = MakeButton(name, caption, frame);
        row->addWidget(button);
        return button;
    };
    connect(add(leftRow, "按钮2", "粘 贴"), &QPushButton::clicked, this, &TextPage::paste);
    connect(add(leftRow, "按钮3", "清 空"), &QPushButton::clicked, this,
            [this] { m_source->setPlainText({}); });
    QPushButton* importButton = add(leftRow, "按钮22", "导 入");
    m_import.setButton(importButton);
    connect(importButton, &QPushButton::clicked, this, &TextPage::importDocument);
    connect(add(leftRow, "按钮1", "目 录"), &QPushButton::clicked, this, &TextPage::listFolder);
    m_translate = add(leftRow, "按钮14", "翻 译");
    connect(m_translate, &QPushButton::clicked, this, &TextPage::startTranslation);

    connect(add(rightRow, "按钮23", "终 止"), &QPushButton::clicked, this, &TextPage::stopTranslation);
    connect(add(rightRow, "按钮5", "复 制"), &QPushButton::clicked, this, &TextPage::copyOutput);
    m_checkTermsButton = add(rightRow, "按钮4", "专 业");
    connect(m_checkTermsButton, &QPushButton::clicked, this, &TextPage::checkTerms);
    connect(add(rightRow, "按钮6", "清 空"), &QPushButton::clicked, this, [this] {
        m_output->setPlainText({});
        m_reviewBaseValid = false;
    });
    connect(add(rightRow, "按钮24", "导 出"), &QPushButton::clicked, this, &TextPage::exportOutput);
    // A button without behaviour; kept hidden so it does not invite a click.
    add(rightRow, "按钮38", "复制")->setVisible(false);

    for (QPlainTextEdit* box : {m_source, m_output}) {
        connect(box, &QPlainTextEdit::textChanged, this, [this] { ++m_boxesEdition; });
    }

    // Shown by the first check, under both boxes.
    m_termPanel = new TermCheckPanel(m_source, m_output, frame);
    m_termPanel->hide();
    grid->addWidget(m_termPanel, 3, 0, 1, 3);

    // Where the page says what it did in the background (the reviews sent on "导 出").
    m_status = new QStatusBar(frame);
    m_status->setObjectName(QStringLiteral("textStatusBar"));
    m_status->setSizeGripEnabled(false);
    grid->addWidget(m_status, 4, 0, 1, 3);
}

TextPage::~TextPage() = default;

void TextPage::paste()
{
    m_source->setFocus();
    m_source->paste();
}

void TextPage::copyOutput()
{
    QApplication::clipboard()->setText(m_output->toPlainText());
}

bool TextPage::confirmLanguage(const std::u16string& source)
{
    if (!LooksNonEnglish(source) || m_settings.languageCode() != "lienzh") {
        return true;
    }
    const MessageAnswer answer = m_dialogs.showMessage(
        Message{"请选择正确的语种，如正确可选择忽略", kErrorTitle, MessageButtons::AbortRetryIgnore});
    if (answer == MessageAnswer::Abort) {
        if (m_languageBox) {
            m_languageBox->setStyleSheet(QString::fromLatin1(kRedSelector));
            m_blink.start(m_languageBox);
        }
        return false;
    }
    if (answer == MessageAnswer::Retry || answer == MessageAnswer::Ignore) {
        // The selector gets its normal colour back (a black box would hide its text).
        if (m_languageBox) {
            m_languageBox->setStyleSheet({});
        }
        return true;
    }
    // A box closed without an answer starts nothing.
    return false;
}

void TextPage::startTranslation()
{
    if (m_source->document()->isEmpty()) {
        m_dialogs.showMessage(Message{"没有输入内容", kErrorTitle, MessageButtons::Ok});
        return;
    }
    std::u16string source = ToCoreUtf16(m_source->toPlainText());
    if (!confirmLanguage(source)) {
        return;
    }
    setStartButtonsEnabled(false);
    // The run's output starts at the end of the box as it is now; the cursor stays
    // before what the job appends and moves with edits before it.
    m_reviewBaseValid = false;
    m_runSource = source;
    m_runLanguage = m_settings.languageCode();
    m_runStart = QTextCursor(m_output->document());
    m_runStart.movePosition(QTextCursor::End);
    m_runStart.setKeepPositionOnInsert(true);
    m_job.start([this, source = std::move(source)](std::stop_token stop) {
        QueuedSink sink(this, m_dialogs, stop, sinkTarget());
        TextJob(m_settings, sink, m_port, [this] {
            QMetaObject::invokeMethod(
                this, [this] { emit translationServerUnreachable(); }, Qt::QueuedConnection);
        }).run(source, stop);
    });
}

SinkTarget TextPage::sinkTarget()
{
    return SinkTarget{[this](const QString& text) { appendOutput(text); },
                      [this](int percent) { m_progress->setValue(std::min(percent, 100)); },
                      [this] {
                          setStartButtonsEnabled(true);
                          keepReviewBase();
                      }};
}

void TextPage::stopTranslation()
{
    m_job.requestStop();
    setStartButtonsEnabled(true);
}

void TextPage::setStartButtonsEnabled(bool enabled)
{
    m_translate->setEnabled(enabled);
    emit jobsRunningChanged(!enabled);
}

void TextPage::setStartAllowed(bool allowed)
{
    m_translate->setEnabled(allowed);
}

void TextPage::appendOutput(const QString& text)
{
    AppendToOutputBox(m_output, text);
}

void TextPage::appendSource(const QString& text)
{
    QTextCursor cursor(m_source->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

void TextPage::listFolder()
{
    const std::optional<std::string> folder = m_dialogs.pickFolder("请选择一个文件夹");
    if (!folder || folder->empty()) {
        return;
    }
    const std::string listing =
        ListFolderForTranslation(std::filesystem::path(std::u8string(folder->begin(), folder->end())));
    appendSource(ToBoxText(listing));
}

void TextPage::importDocument()
{
    m_import.start(m_reader, [this](const QString& text) {
        // As "粘 贴" does: the text replaces the selection at the caret.
        m_source->setFocus();
        m_source->insertPlainText(text);
    });
}

void TextPage::checkTerms()
{
    if (m_termCheckRunning) {
        return;
    }
    if (m_source->document()->isEmpty()) {
        m_dialogs.showMessage(Message{"没有输入内容", kErrorTitle, MessageButtons::Ok});
        return;
    }
    m_termCheckRunning = true;
    m_checkTermsButton->setEnabled(false);
    m_checkedEdition = m_boxesEdition;
    m_termCheck.start([this, source = m_source->toPlainText().toStdString(),
                       translation = m_output->toPlainText().toStdString(),
                       check = DictionaryTermCheck(m_settings.serverAddress(), m_dictionary)](
                          std::stop_token stop) mutable {
        TermCheckResult result = check.run(source, translation, stop);
        if (stop.stop_requested()) {
            return; // the page is going away
        }
        // Queued with the page as context: a page that is gone receives nothing.
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)]() mutable { showTermCheck(std::move(result)); },
            Qt::QueuedConnection);
    });
}

void TextPage::showTermCheck(TermCheckResult result)
{
    m_termCheckRunning = false;
    m_checkTermsButton->setEnabled(true);
    switch (result.status) {
    case TermCheckResult::Status::Done:
        // A box edited while the check ran: its result is of texts that are gone.
        if (m_checkedEdition == m_boxesEdition) {
            m_termPanel->showResult(std::move(result));
        }
        break;
    case TermCheckResult::Status::ConnectionFailed:
        m_dialogs.showMessage(Message{"词库连接失败", "", MessageButtons::Ok});
        break;
    case TermCheckResult::Status::QueryFailed:
        m_dialogs.showMessage(Message{"词库查询失败", "", MessageButtons::Ok});
        break;
    case TermCheckResult::Status::Stopped:
        break;
    }
}

void TextPage::exportOutput()
{
    const QString output = ToCoreText(m_output->toPlainText());
    const ExportOutcome outcome = ExportPageOutput(ExportSource::TextPage, output.toStdString(),
                                                   m_settings.textExportDirectory(), *m_clock);
    // The translator declared the text done: what they corrected goes to the server,
    // whose memory answers the same paragraphs with it from now on.
    if (outcome.saved()) {
        sendReviews();
    }
    m_dialogs.showMessage(Message{outcome.message(), "", MessageButtons::Ok});
}

std::vector<std::string> TextPage::runParagraphs() const
{
    const QString text = m_output->toPlainText().mid(m_runStart.position());
    return OutputParagraphs(text.toStdString());
}

void TextPage::keepReviewBase()
{
    m_runKeys = ReviewKeys(m_runSource);
    m_runWritten = runParagraphs();
    m_reviewBaseValid = true;
}

void TextPage::sendReviews()
{
    // One sending at a time; what is changed meanwhile goes with the next export.
    if (!m_sendReviews || !m_reviewBaseValid || m_reviews.isRunning()) {
        return;
    }
    const std::vector<std::string> current = runParagraphs();
    std::vector<ReviewedPair> pairs = ChangedParagraphs(m_runKeys, m_runWritten, current);
    if (pairs.empty()) {
        return;
    }
    m_reviews.start([this, pairs = std::move(pairs), current,
                     address = m_settings.serverAddress(), language = m_runLanguage](std::stop_token stop) {
        const ReviewSendOutcome outcome = SendReviewedTranslations(address, m_port, language, pairs, stop);
        if (stop.stop_requested()) {
            return; // the page is going away
        }
        // Queued with the page as context: a page that is gone receives nothing.
        QMetaObject::invokeMethod(
            this,
            [this, outcome, pairs, current] {
                // what the server stored counts as written: a later export sends only newer changes
                if (m_reviewBaseValid && m_runWritten.size() == current.size()) {
                    for (std::size_t i = 0; i < pairs.size(); ++i) {
                        if (outcome.stored[i]) {
                            m_runWritten[pairs[i].paragraph] = current[pairs[i].paragraph];
                        }
                    }
                }
                if (outcome.failed > 0) {
                    m_status->showMessage(QString::fromUtf8("修改过的译文：%1 段已发送到翻译服务器，%2 段未能发送")
                                              .arg(outcome.sent)
                                              .arg(outcome.failed));
                } else if (outcome.sent > 0) {
                    m_status->showMessage(
                        QString::fromUtf8("已将 %1 段修改过的译文发送到翻译服务器的翻译记忆").arg(outcome.sent));
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace lindora
