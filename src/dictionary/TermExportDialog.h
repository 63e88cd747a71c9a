#pragma once

#include "core/Dialogs.h"
#include "dictionary/DictionarySession.h"
#include "dictionary/TermExport.h"
#include "dictionary/TermServiceJob.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <string>
#include <vector>

namespace lindora {

// "导出术语…" of the dictionary page's list: writes either the rows the list shows
// (the last query) or the whole of 词汇表, read in slices through the dictionary
// service on a connection of the dialog's own, as TBX, CSV or TSV to a file the user
// names. The work runs off the UI thread; the end is told in a message box.
class TermExportDialog final : public QDialog {
    Q_OBJECT
public:
    TermExportDialog(std::string address, DictionaryOptions options, Dialogs& dialogs,
                     std::vector<TermRow> shownRows, QWidget* parent = nullptr);
    ~TermExportDialog() override;

    bool isBusy() const { return m_busy; }

    // Esc and the close button stop a running export (its file is then not written).
    void reject() override;

private:
    void buildControls();
    void startExport();
    void finishExport(const ExportOutcome& outcome, const std::string& path);
    void setBusy(bool busy);

    Dialogs& m_dialogs;
    TermServiceJob m_job;
    std::vector<TermRow> m_shownRows;
    bool m_busy = false;

    QRadioButton* m_shown = nullptr;
    QRadioButton* m_all = nullptr;
    QComboBox* m_format = nullptr;
    QLabel* m_state = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_stop = nullptr;
};

} // namespace lindora
