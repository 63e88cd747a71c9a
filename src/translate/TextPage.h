#pragma once

#include "core/Dialogs.h"
#include "core/TranslationSettings.h"
#include "core/WorkerJob.h"
#include "dictionary/DictionarySession.h"
#include "documents/BackgroundImport.h"
#include "translate/TermCheck.h"
#include "ui/BlinkHelper.h"
#include "ui/QueuedSink.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

namespace lindora {

class OfficeAutomation;
class TermCheckPanel;

// The text translation page (tab 1): source box, output box and the translation
// job. The job runs on its own thread and reports through a QueuedSink; "终 止"
// cancels it and nothing of the stopped run appears afterwards.
class TextPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "文本翻译";

    // languageBox: the main window's language selector 组合框1, which the language
    // warning colours and blinks.
    // reader: the page's document-reader handle, used by "导 入"; port: the
    // translation server's port; dictionary: where "专 业" finds the terminology.
    TextPage(TranslationSettings& settings, Dialogs& dialogs, BlinkHelper& blink, OfficeAutomation& reader,
             int port, DictionaryOptions dictionary, QWidget* languageBox, QWidget* parent = nullptr);
    ~TextPage() override;

    QPlainTextEdit* sourceBox() const { return m_source; }
    QPlainTextEdit* outputBox() const { return m_output; }
    bool isJobRunning() const { return m_job.isRunning(); }
    bool isImportRunning() const { return m_import.isRunning(); }
    // Waits until the current import's read has ended (tests).
    void waitForImport() { m_import.wait(); }
    // Waits until the current run has ended (tests).
    void waitForJob() { m_job.wait(); }
    // True from "专 业" until its result is shown.
    bool isTermCheckRunning() const { return m_termCheckRunning; }
    TermCheckPanel* termCheckPanel() const { return m_termPanel; }

    // Where the page's job reports to: the output box, the progress bar and the
    // start buttons.
    SinkTarget sinkTarget();

    // The handlers, public so the window and tests can call them like a click.
    void paste();
    void startTranslation();
    void stopTranslation();
    void importDocument();
    void listFolder();
    void copyOutput();
    void exportOutput();
    // "专 业": checks the output's terminology against the source through the
    // dictionary service, off the UI thread; the result appears in the panel below
    // the boxes. The output is only read.
    void checkTerms();

signals:
    // A translation request of the page's job found no translation server.
    void translationServerUnreachable();

private:
    // The text job and the batch jobs exclude each other through their start
    // buttons; the batch page's are found by name, so this works whether or not
    // that page has them yet.
    void setStartButtonsEnabled(bool enabled);
    void appendOutput(const QString& text);
    void appendSource(const QString& text);
    bool confirmLanguage(const std::u16string& source);
    void showTermCheck(TermCheckResult result);

    TranslationSettings& m_settings;
    Dialogs& m_dialogs;
    BlinkHelper& m_blink;
    QPointer<QWidget> m_languageBox;

    QPlainTextEdit* m_source;
    QPlainTextEdit* m_output;
    QProgressBar* m_progress;
    QPushButton* m_translate = nullptr;
    QPushButton* m_checkTermsButton = nullptr;
    TermCheckPanel* m_termPanel = nullptr;
    bool m_termCheckRunning = false; // UI thread only
    // Counts the edits of both boxes, so a check's result for texts since changed is dropped.
    unsigned m_boxesEdition = 0;
    unsigned m_checkedEdition = 0;

    OfficeAutomation& m_reader;
    int m_port;
    DictionaryOptions m_dictionary;
    BackgroundImport m_import;
    // Last members: their destructors stop and join the runs while the page is whole.
    WorkerJob m_termCheck;
    WorkerJob m_job;
};

} // namespace lindora
