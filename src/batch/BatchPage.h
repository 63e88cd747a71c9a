#pragma once

#include "batch/BatchJob.h"
#include "batch/ImportList.h"
#include "core/Clock.h"
#include "core/Dialogs.h"
#include "core/TranslationSettings.h"
#include "core/WorkerJob.h"
#include "documents/DocumentReader.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <stop_token>

namespace lindora {

class DocumentReaderHandle;
struct SinkTarget;

// The document batch page (tab 4, 外形框4): the import directory and its list,
// the preview, summary and full-export jobs with their output, and the done
// list. One job runs at a time, on its own thread; "终止操作" lets the document
// in flight finish and never waits for it.
class BatchPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "批量导入";

    // handle: the batch jobs' document-reader handle; converters: what the jobs
    // read legacy Word files with (the handle's own); port: the translation
    // server's port.
    BatchPage(TranslationSettings& settings, Dialogs& dialogs, DocumentReaderHandle& handle,
              DocumentReader::Converters converters, int port, QWidget* parent = nullptr);
    ~BatchPage() override;

    QLineEdit* importDirectoryBox() const { return m_importDirectory; }
    QPlainTextEdit* importListBox() const { return m_importList; }
    QPlainTextEdit* doneListBox() const { return m_doneList; }
    QPlainTextEdit* outputBox() const { return m_output; }
    QPlainTextEdit* bufferBox() const { return m_buffer; }
    bool isJobRunning() const { return m_job.isRunning(); }
    // Waits until the current run has ended (tests).
    void waitForJob() { m_job.wait(); }

    // How the "打 开" buttons show a directory (the desktop's file manager by
    // default; tests record instead).
    void setDirectoryOpener(std::function<void(const std::string&)> opener)
    {
        m_openDirectory = std::move(opener);
    }
    // The clock the export file names are read from (the system's unless set).
    void setClock(const Clock& clock) { m_clock = &clock; }
    // How the jobs read legacy Word files (group size; benchmarks compare).
    void setReadingOptions(DocumentPrefetcher::Options options) { m_reading = options; }

    // The handlers, public so tests can call them like a click.
    void browse();
    void importList();
    void startJob(BatchKind kind);
    void stopJob();
    void openDirectory(const std::string& directory, const char* message);
    void copyOutput();
    void exportOutput();

    // Enables or disables the three start buttons for the jobs of other pages
    // (the main window wires the text job and the batch jobs to exclude each other).
    void setStartAllowed(bool allowed);

    // Where a run finds the pattern of the documents it closes when stopped (the
    // file search page's file types, wired by the main window); unset: "*.*".
    void setFilePatternSource(std::function<std::string()> source) { m_filePattern = std::move(source); }
    // The pattern a run started now would close documents by.
    std::string closePattern() const;

signals:
    // A job started (true) or the start buttons were given back (false).
    void jobsRunningChanged(bool running);

private:
    void setStartButtonsEnabled(bool enabled);
    SinkTarget sinkTarget(std::stop_source stopRequest);
    QPlainTextEdit* box(BatchBox which) const;

    TranslationSettings& m_settings;
    Dialogs& m_dialogs;
    DocumentReaderHandle& m_handle;
    DocumentReader::Converters m_converters;
    int m_port;
    DocumentPrefetcher::Options m_reading;
    std::function<void(const std::string&)> m_openDirectory;
    std::function<std::string()> m_filePattern;
    const Clock* m_clock = &Clock::system();

    QLineEdit* m_importDirectory;
    QPlainTextEdit* m_importList;
    QPlainTextEdit* m_doneList;
    QPlainTextEdit* m_output;
    QPlainTextEdit* m_buffer;
    QProgressBar* m_progress;
    QPushButton* m_preview;
    QPushButton* m_summary;
    QPushButton* m_fullExport;

    // "终止操作" of the current run; each run has its own.
    std::stop_source m_stopRequest{std::nostopstate};
    // The file names behind the import list's lines, from the last "导 入".
    ImportNames m_importedNames;
    // Last member: its destructor abandons and joins the run while the page is whole.
    WorkerJob m_job;
};

} // namespace lindora
