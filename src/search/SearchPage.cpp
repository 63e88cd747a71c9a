/*
 * Builds the search page: a form, the result table, a progress bar and a status bar on the left,
 * and the content viewer on the right. It wires the buttons to handlers that run on three
 * WorkerJobs (listing, search, viewer reading). Each job sends its reports through a QueuedSink
 * bound to its stop token, so the UI thread gets them in order and drops them once the job is
 * stopped. m_skip is created fresh for each search. Its token is the "停 止" signal, while the
 * WorkerJob's own token abandons a run. Right-click and double-click actions go to
 * SearchResultActions.
 */
#include "search/SearchPage.h"

#include "documents/DocumentImport.h"
#include "documents/DocumentReaderHandle.h"
#include "search/ContentViewer.h"
#include "search/FileActions.h"
#include "search/FileSearchJob.h"
#include "search/SearchResultActions.h"
#include "search/SearchResultModel.h"
#include "search/SearchRules.h"
#include "ui/LineBreaks.h"
#include "ui/ListColumns.h"
#include "ui/PageFrame.h"
#include "ui/QueuedSink.h"
#include "ui/Widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStatusBar>
#include <QVBoxLayout>

namespace lindora {

namespace {

// The page side of a search run: every report is queued onto the UI thread in
// order, and dropped once the run has been abandoned.
class PageSearchSink final : public SearchSink {
public:
    // The abandon token goes to the queue, so reports from a run that has been replaced are
    // dropped instead of reaching the widgets.
    PageSearchSink(QObject* context, Dialogs& dialogs, std::stop_token abandon, SinkTarget target,
                   SearchResultModel* results, QLabel* fileCount)
        : m_queue(context, dialogs, std::move(abandon), std::move(target)), m_results(results),
          m_fileCount(fileCount)
    {}

    void clearResults() override
    {
        // Captures the pointer by value, because the lambda runs later on the UI thread, not
        // inside this call.
        m_queue.post([results = m_results] { results->clear(); });
    }
    void addResults(std::vector<SearchRow> rows) override
    {
        // The batch is moved into the posted lambda, so the job thread keeps no copy.
        m_queue.post([results = m_results, rows = std::move(rows)] { results->append(rows); });
    }
    void setFileCount(std::int64_t total) override
    {
        m_queue.post(
            [label = m_fileCount, total] { label->setText(qs(kFileCountPrefix) + QString::number(total)); });
    }
    // Progress, messages and the end of the run go through the queue's own calls. The SinkTarget
    // built in startSearch supplies the callbacks that set the bar, capped at 100, and enable "搜
    // 索".
    void setProgress(int percent) override { m_queue.setProgress(percent); }
    MessageAnswer showMessage(const Message& message) override { return m_queue.showMessage(message); }
    void jobFinished() override { m_queue.jobFinished(); }

private:
    QueuedSink m_queue;
    SearchResultModel* m_results;
    QLabel* m_fileCount;
};

} // namespace

SearchPage::SearchPage(TranslationSettings& settings, Dialogs& dialogs, DocumentReaderHandle& searchHandle,
                       DocumentReaderHandle& viewerHandle, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_dialogs(dialogs), m_searchHandle(searchHandle),
      m_viewerHandle(viewerHandle)
{
    QWidget* frame = AddPageFrame(this, "外形框5");

    // The search side.
    auto* searchSide = new QWidget(frame);
    m_directory = new QLineEdit(searchSide);
    m_directory->setObjectName(QStringLiteral("edittext_load"));
    m_pattern = new QLineEdit(qs(kDefaultFilePattern), searchSide);
    m_pattern->setObjectName(QStringLiteral("edittext_filetype"));
    m_keyword = new QLineEdit(searchSide);
    m_keyword->setObjectName(QStringLiteral("edittext_keyword"));
    QPushButton* browseButton = MakeButton("按钮_浏览", "浏 览", searchSide);
    QPushButton* openButton = MakeButton("按钮_浏览2", "打 开", searchSide);
    m_searchButton = MakeButton("按钮_搜索", "搜 索", searchSide);
    QPushButton* stopButton = MakeButton("按钮_浏览1", "停 止", searchSide);
    // Shown as they always were; the search reads every text as what it is.
    auto* utf8Box = new QCheckBox(QStringLiteral("Utf-8"), searchSide);
    utf8Box->setObjectName(qs("选择框1sou"));
    auto* unicodeBox = new QCheckBox(QStringLiteral("Unicode"), searchSide);
    unicodeBox->setObjectName(qs("选择框1sou1"));

    m_results = new SearchResultModel(this);
    // A table without grid or row headers: a report-style list whose rows all
    // have one height, so adding rows never measures the ones already there.
    m_view = new QTableView(searchSide);
    m_view->setObjectName(qs("超级列表框sou"));
    m_view->setModel(m_results);
    m_view->setShowGrid(false);
    m_view->setWordWrap(false);
    m_view->setCornerButtonEnabled(false);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height: the font height plus 6, so a 14-pixel font gives 20-pixel rows.
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Long folder names keep both their beginning and the folder the file is in.
    m_view->setTextElideMode(Qt::ElideMiddle);
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->horizontalHeader()->setSectionsClickable(false);
    m_view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // These widths match the minimums passed to FitListColumns below.
    m_view->setColumnWidth(SearchResultModel::NumberColumn, 50);
    m_view->setColumnWidth(SearchResultModel::DirectoryColumn, 150);
    m_view->setColumnWidth(SearchResultModel::NameColumn, 200);
    m_view->setColumnWidth(SearchResultModel::CountColumn, 100);

    m_progress = new QProgressBar(searchSide);
    m_progress->setObjectName(qs("进度条1"));
    // 0 to 100 matches the percent values that FileSearchJob reports.
    m_progress->setRange(0, 100);
    m_progress->setValue(0);

    auto* status = new QStatusBar(searchSide);
    m_status = status;
    status->setObjectName(qs("状态条1sou"));
    status->setSizeGripEnabled(false);
    auto* stateLabel = new QLabel(qs("状态"), status);
    stateLabel->setFixedWidth(50);
    // Receives the "总文件数：" text that PageSearchSink::setFileCount posts.
    m_fileCount = new QLabel(status);
    status->addWidget(stateLabel);
    status->addWidget(m_fileCount, 1);

    // In row 0 the path box spans columns 1 to 3. In row 1 the pattern sits in column 1 and the
    // keyword in column 3. Only columns 1 and 3 stretch, so the buttons in columns 4 and 5 keep
    // their size.
    auto* grid = new QGridLayout;
    grid->addWidget(MakeLabel("标签1sou", "路径：", searchSide), 0, 0);
    grid->addWidget(m_directory, 0, 1, 1, 3);
    grid->addWidget(browseButton, 0, 4);
    grid->addWidget(openButton, 0, 5);
    grid->addWidget(MakeLabel("标签2sou", "文件类型：", searchSide), 1, 0);
    grid->addWidget(m_pattern, 1, 1);
    grid->addWidget(MakeLabel("标签3sou", "关键词：", searchSide), 1, 2);
    grid->addWidget(m_keyword, 1, 3);
    grid->addWidget(m_searchButton, 1, 4);
    grid->addWidget(stopButton, 1, 5);
    auto* checks = new QHBoxLayout;
    checks->addWidget(utf8Box);
    checks->addWidget(unicodeBox);
    checks->addStretch(1);
    grid->addLayout(checks, 2, 1, 1, 5);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto* searchColumn = new QVBoxLayout(searchSide);
    searchColumn->setContentsMargins(0, 0, 0, 0);
    searchColumn->addLayout(grid);
    searchColumn->addWidget(m_view, 1);
    searchColumn->addWidget(m_progress);
    searchColumn->addWidget(status);

    m_contentViewer = new ContentViewer(frame);

    // Both halves have stretch 1, so the search side and the viewer get equal widths.
    auto* halves = new QHBoxLayout(frame);
    halves->addWidget(searchSide, 1);
    halves->addWidget(m_contentViewer, 1);

    connect(browseButton, &QPushButton::clicked, this, &SearchPage::browse);
    connect(openButton, &QPushButton::clicked, this, &SearchPage::openSearchDirectory);
    connect(m_searchButton, &QPushButton::clicked, this, &SearchPage::startSearch);
    connect(stopButton, &QPushButton::clicked, this, &SearchPage::stopSearch);
    // Enter does what the button does, and nothing while it is disabled.
    connect(m_keyword, &QLineEdit::returnPressed, this, [this] {
        if (m_searchButton->isEnabled()) {
            startSearch();
        }
    });
    // Double-clicking a row has the same effect as calling showRow for that row.
    connect(m_view, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            showRow(index.row());
        }
    });
    // The path and file name columns grow with what they show (the full path is the
    // rows' tooltip), to a share of the list's width.
    connect(m_results, &QAbstractItemModel::rowsInserted, this, [this] {
        // With a 1000-pixel viewport the caps are {50, 400, 400, 100}. With 300 pixels, 300*2/5 =
        // 120 is below the minimums, so the caps stay {50, 150, 200, 100}.
        const int room = m_view->maximumViewportSize().width();
        FitListColumns(m_view, m_view->horizontalHeader(), {50, 150, 200, 100},
                       {50, std::max(150, room * 2 / 5), std::max(200, room * 2 / 5), 100});
    });
    // Created last because its constructor connects to m_view->selectionModel(), which only exists
    // once the model has been set.
    m_actions = new SearchResultActions(m_settings, m_dialogs, m_view, m_results, m_status, this);
}

SearchPage::~SearchPage() = default;

void SearchPage::resetFileSearch()
{
    m_directory->clear();
    // A fresh source, so a stop requested earlier has no effect on the next search.
    m_skip = std::stop_source();
}

int SearchPage::selectedRow() const
{
    return m_actions->selectedRow();
}

void SearchPage::showText(const char* utf8, const char* title)
{
    m_dialogs.showMessage(Message{utf8, title});
}

void SearchPage::browse()
{
    // A running search or listing would go on filling the list that is emptied
    // here. A search given up this way never enables its button again itself.
    if (m_searchJob.isRunning()) {
        // The search is abandoned, not skipped, so its jobFinished never arrives and the button is
        // enabled here.
        m_searchJob.requestStop();
        m_searchButton->setEnabled(true);
    }
    m_listJob.requestStop();
    // The abandoned run keeps the token of the old source, so replacing the source does not reach
    // it.
    m_skip = std::stop_source();
    m_results->clear();

    const std::optional<std::string> folder =
        m_dialogs.pickFolder(kBrowseTitle, m_directory->text().toStdString());
    // Cancelling the picker empties the path box, which then gets the root message below and lists
    // nothing.
    m_directory->setText(folder ? qs(*folder) : QString());
    const std::string directory = m_directory->text().toStdString();
    if (directory.empty() || IsRootDirectory(directory)) {
        showText(kBrowseRootMessage);
        return;
    }
    m_searchButton->setEnabled(true);
    startListing(m_directory->text(), m_pattern->text());
}

void SearchPage::startListing(const QString& directory, const QString& pattern)
{
    // Captures the strings by value, because the job thread reads them after this call has
    // returned.
    m_listJob.start(
        [this, directory = directory.toStdString(), pattern = pattern.toStdString()](std::stop_token stop) {
            // The queue lives on the job thread for the whole walk. The deliver lambda holds it by
            // reference and is only called inside ListDocuments.
            QueuedSink queue(this, m_dialogs, stop, SinkTarget{});
            ListDocuments(
                directory, pattern,
                [this, &queue](std::vector<SearchRow> rows) {
                    queue.post([results = m_results, rows = std::move(rows)] { results->append(rows); });
                },
                stop);
        });
}

void SearchPage::startSearch()
{
    // The root check comes before the empty-field check, so a root path shows its own message even
    // when other fields are empty.
    const std::string directory = m_directory->text().toStdString();
    if (IsRootDirectory(directory)) {
        showText(kSearchRootMessage, kSearchRootTitle);
        return;
    }
    m_skip = std::stop_source();
    SearchRequest request{directory, m_pattern->text().toStdString(), m_keyword->text().toStdString()};
    if (request.directory.empty() || request.pattern.empty() || request.keyword.empty()) {
        showText(kSearchInputMessage, kErrorTitle);
        return;
    }
    // The search empties the list: rows of a listing still on its way must not follow.
    m_listJob.requestStop();
    // Stays disabled until the run's jobFinished, "停 止" or "浏 览" enables it again.
    m_searchButton->setEnabled(false);
    // The skip token comes from the source just created. The abandon token is the one the
    // WorkerJob passes to the lambda.
    m_searchJob.start([this, request = std::move(request),
                       skip = m_skip.get_token()](std::stop_token abandon) {
        PageSearchSink sink(this, m_dialogs, abandon,
                            SinkTarget{{},
                                       [this](int percent) { m_progress->setValue(std::min(percent, 100)); },
                                       [this] { m_searchButton->setEnabled(true); }},
                            m_results, m_fileCount);
        // The job and its sink are built on the job thread for this run only.
        FileSearchJob(m_searchHandle, m_searchHandleLock, sink).run(request, skip, abandon);
    });
}

void SearchPage::stopSearch()
{
    // The search sees skip at its next check, skips the remaining files, flushes its rows and ends
    // with jobFinished and its message.
    m_skip.request_stop();
    m_listJob.requestStop();
    m_searchButton->setEnabled(true);
    // Quitting forgets every document the handle holds open.
    m_searchHandle.QuitApplication();
}

void SearchPage::openSearchDirectory()
{
    const std::string directory = m_directory->text().toStdString();
    if (!IsExistingDirectory(directory)) {
        showText(kNoSearchDirectoryMessage);
        return;
    }
    // Opening goes through the desktop. A failure is reported through cannotOpen.
    m_actions->openFolder(directory);
}

void SearchPage::showRow(int row)
{
    if (row < 0 || row >= m_results->rowCount()) {
        return;
    }
    // The row is selected first because openWithProgramOr reads the selection to find the file.
    m_view->selectionModel()->select(m_results->index(row, 0),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The lambda runs only when no "设置打开方式" program is stored. Otherwise that program gets the
    // file.
    m_actions->openWithProgramOr([this](const std::string& path) {
        // A legacy Word file may take a converter seconds: the reading runs off
        // the UI thread, and a newer double-click replaces it.
        m_viewerJob.start([this, path](std::stop_token stop) {
            QueuedSink queue(this, m_dialogs, stop, SinkTarget{});
            // A newer double-click or the page's end stops a converter that is reading.
            const std::optional<DocumentText> text =
                ReadViewedDocument(m_viewerHandle, m_viewerHandleLock, path, stop);
            // A newer double-click or the page closing stopped this read, so its text is dropped
            // and the newer request decides what is shown.
            if (stop.stop_requested()) {
                return;
            }
            // No text at all is treated like a failed start of the reader and shows the no-Office
            // message.
            if (!text) {
                queue.showMessage(Message{kNoOfficeMessage, kNoOfficeTitle});
                return;
            }
            if (!text->ok()) {
                queue.showMessage(Message{text->reason, ""});
                return;
            }
            // The conversion happens on the job thread. Only the finished QString is posted to the
            // viewer.
            QString shown = ToBoxText(text->text);
            queue.post(
                [viewer = m_contentViewer, shown = std::move(shown)] { viewer->setDocumentText(shown); });
        });
    });
}

} // namespace lindora
