#pragma once

#include "core/Clock.h"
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
#include <QStatusBar>
#include <QTextCursor>
#include <QWidget>
#include <string>
#include <vector>

namespace lindora {

class DocumentReaderHandle;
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
    TextPage(TranslationSettings& settings, Dialogs& dialogs, BlinkHelper& blink,
             DocumentReaderHandle& reader, int port, DictionaryOptions dictionary, QWidget* languageBox,
             QWidget* parent = nullptr);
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
    QStatusBar* statusBar() const { return m_status; }

    // Whether "导 出" hands the paragraphs the user changed in the output box to the
    // translation server's memory (memory.send_reviews in lindora.ini; on unless
    // turned off).
    void setSendReviews(bool send) { m_sendReviews = send; }
    bool isSendingReviews() const { return m_reviews.isRunning(); }
    // Waits until the reviews of the last export have been sent (tests).
    void waitForReviews() { m_reviews.wait(); }

    // The clock the export file names are read from (the system's unless set).
    void setClock(const Clock& clock) { m_clock = &clock; }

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

    // Enables or disables "翻 译" for the jobs of other pages (the main window
    // wires the text job and the batch jobs to exclude each other).
    void setStartAllowed(bool allowed);

signals:
    // A translation request of the page's job found no translation server.
    void translationServerUnreachable();
    // The page's job started (true) or "翻 译" was given back (false).
    void jobsRunningChanged(bool running);

private:
    // "翻 译" follows the page's own job, and the other pages hear of it.
    void setStartButtonsEnabled(bool enabled);
    void appendOutput(const QString& text);
    void appendSource(const QString& text);
    bool confirmLanguage(const std::u16string& source);
    void showTermCheck(TermCheckResult result);
    // The output of a run that finished, kept for the reviews of later exports.
    void keepReviewBase();
    // Sends what the user changed in the last run's output since the job wrote it.
    void sendReviews();
    std::vector<std::string> runParagraphs() const;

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

    // The last run, for the reviews: its source and language as the job read them,
    // where its output begins (a cursor that moves with the user's edits before it),
    // the text the server received for each of its paragraphs and what the job
    // wrote there. Valid from the run's end until the output box is emptied.
    std::u16string m_runSource;
    std::string m_runLanguage;
    QTextCursor m_runStart;
    std::vector<std::string> m_runKeys;
    std::vector<std::string> m_runWritten;
    bool m_reviewBaseValid = false;
    bool m_sendReviews = true;
    const Clock* m_clock = &Clock::system();
    QStatusBar* m_status = nullptr;

    DocumentReaderHandle& m_reader;
    int m_port;
    DictionaryOptions m_dictionary;
    BackgroundImport m_import;
    // Last members: their destructors stop and join the runs while the page is whole.
    WorkerJob m_termCheck;
    WorkerJob m_reviews;
    WorkerJob m_job;
};

} // namespace lindora
