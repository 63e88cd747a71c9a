#pragma once

#include "core/Dialogs.h"
#include "dictionary/DictionarySession.h"
#include "dictionary/TermFile.h"
#include "dictionary/TermImport.h"
#include "dictionary/TermServiceJob.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <memory>
#include <string>

namespace lindora {

// "导入术语…" of the dictionary page's list: reads a term file and shows what an import
// would do (new rows, rows already in 词汇表, lines that could not be read), then,
// after "导 入", writes the new rows through the dictionary service in batches with a
// progress bar and a stop. Reading, the preview's look-ups and the writing run off
// the UI thread, on a connection of the dialog's own. The end is told in a message
// box; imported() then lets the page reload its list.
class TermImportDialog final : public QDialog {
    Q_OBJECT
public:
    TermImportDialog(std::string address, DictionaryOptions options, Dialogs& dialogs,
                     QWidget* parent = nullptr);
    ~TermImportDialog() override;

    // Reads the file and shows its preview.
    void start(const std::string& path);

    // True while reading, looking up or writing (tests).
    bool isBusy() const { return m_busy; }

    // Esc and the window's close button stop a running import instead (the dialog
    // closes when the batch in flight is written).
    void reject() override;

signals:
    void imported();

private:
    void buildControls();
    void plan();
    // On the job's thread: which rows are new, then the preview shown.
    void comparePlan(const TermFileContent& content, const std::string& language, TermStore* store,
                     std::stop_token stop);
    void showPreview();
    void startImport();
    void stopOrClose();
    void showFailure(const QString& text);
    void finishImport(const ImportOutcome& outcome);
    void setBusy(bool busy, bool writing);

    Dialogs& m_dialogs;
    TermServiceJob m_job;
    std::string m_path;
    std::shared_ptr<const TermFileContent> m_content;
    std::shared_ptr<const ImportPlan> m_plan;
    bool m_busy = false;
    bool m_writing = false;
    bool m_stopping = false;

    QLabel* m_file = nullptr;
    QLabel* m_preview = nullptr;
    QLabel* m_languageCaption = nullptr;
    QComboBox* m_language = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_stop = nullptr;
};

} // namespace lindora
