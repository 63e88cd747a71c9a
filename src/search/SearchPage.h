#pragma once

#include "core/Desktop.h"
#include "core/Dialogs.h"
#include "core/TranslationSettings.h"
#include "core/WorkerJob.h"
#include "search/SearchResultActions.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QWidget>
#include <memory>
#include <mutex>
#include <stop_token>

namespace lindora {

class ContentViewer;
class DocumentReaderHandle;
class SearchResultModel;

// The file keyword search page (tab 5, 外形框5). The left half chooses a folder
// ("浏 览" lists its documents at once as "未搜索" rows), searches its documents
// for the keyword and lists each with the keyword's count; the result list's
// context menu opens, copies and locates files. The right half is the content
// viewer, which a double-click on a row fills with that file's text.
//
// The listing, the search and the viewer's reading each run on a thread of
// their own and send their rows in batches, so the window stays responsive over
// folders of 100,000 files. "停 止" makes a running search skip its remaining
// files and end as usual; a new "浏 览" or search replaces a running one, whose
// further reports are dropped.
class SearchPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "分析检索";

    // searchHandle and viewerHandle: the document-reader handles of the file
    // search and of the content viewer.
    SearchPage(TranslationSettings& settings, Dialogs& dialogs, DocumentReaderHandle& searchHandle,
               DocumentReaderHandle& viewerHandle, QWidget* parent = nullptr);
    ~SearchPage() override;

    // The desktop that opens files and starts programs (tests give their own).
    void setDesktop(Desktop& desktop) { m_actions->setDesktop(desktop); }

    QTableView* resultView() const { return m_view; }
    SearchResultModel* results() const { return m_results; }
    ContentViewer* contentViewer() const { return m_contentViewer; }
    QMenu* contextMenu() const { return m_actions->menu(); }
    SearchResultActions* resultActions() const { return m_actions; }
    QLabel* fileCountLabel() const { return m_fileCount; }
    QStatusBar* statusBar() const { return m_status; }

    bool isSearchRunning() const { return m_searchJob.isRunning(); }
    bool isListing() const { return m_listJob.isRunning(); }
    bool isViewerReading() const { return m_viewerJob.isRunning(); }

    // The start-up step: an empty path box, and no search stopped.
    void resetFileSearch();

    // The handlers, public so the window and tests can call them like a click.
    void browse();
    void openSearchDirectory();
    void startSearch();
    void stopSearch();
    void showRow(int row); // a double-click on the row
    // The result list's menu items (see SearchResultActions).
    void openDirectly() { m_actions->openDirectly(); }
    void copyFileName() { m_actions->copyFileName(); }
    void openFileLocation() { m_actions->openFileLocation(); }

    // The file types the page searches (edittext_filetype), e.g. "*.doc".
    std::string filePattern() const { return m_pattern->text().toStdString(); }

    // The selected row, -1 when none.
    int selectedRow() const;

private:
    void startListing(const QString& directory, const QString& pattern);
    void showText(const char* utf8, const char* title = "");

    TranslationSettings& m_settings;
    Dialogs& m_dialogs;
    DocumentReaderHandle& m_searchHandle;
    DocumentReaderHandle& m_viewerHandle;

    QLineEdit* m_directory;
    QLineEdit* m_pattern;
    QLineEdit* m_keyword;
    QPushButton* m_searchButton;
    QTableView* m_view;
    SearchResultModel* m_results;
    QProgressBar* m_progress;
    QLabel* m_fileCount;
    QStatusBar* m_status = nullptr;
    SearchResultActions* m_actions = nullptr;
    ContentViewer* m_contentViewer;

    // One run at a time reads through each handle (see FileSearchJob).
    std::mutex m_searchHandleLock;
    std::mutex m_viewerHandleLock;
    // "停 止" of the current search.
    std::stop_source m_skip;

    // Last members: their destructors stop and join the runs while the page is whole.
    WorkerJob m_listJob;
    WorkerJob m_searchJob;
    WorkerJob m_viewerJob;
};

} // namespace lindora
