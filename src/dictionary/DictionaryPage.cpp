/*
 * Dictionary page: a query box, a five-column term list, entry fields and Add, Change and Delete
 * buttons. Every service call runs on m_worker through runExchange, whose job returns a closure
 * that is queued back to the GUI thread to update the widgets. Connection captions go through
 * showCaptions, which records in m_shownConnected whether the connected pair is on screen, so
 * showConnection rewrites them only when the state flips. A successful change reloads the default
 * slice of terms. CloseDictionary sets m_closed, which mutes every closure still queued, and the
 * destructor closes the session before joining the worker.
 */
#include "dictionary/DictionaryPage.h"

#include "dictionary/TermExportDialog.h"
#include "dictionary/TermImportDialog.h"
#include "support/Guarded.h"
#include "ui/ListColumns.h"
#include "ui/PageFrame.h"
#include "ui/Widgets.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <array>

namespace lindora {

namespace {

// The list's columns as they are first laid out; they grow with longer words.
constexpr std::array<int, 5> kColumnWidths = {150, 300, 109, 109, 109};
// The entry fields' column beside the list.
constexpr int kEntryWidth = 265;

// Widget text goes to the session and the checks as UTF-8 std::string; the list converts back with
// QString::fromStdString.
std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

} // namespace

// m_keepAliveExchange wraps the session's KeepAlive so keepAliveTick can copy it into a worker job
// as a plain callable.
DictionaryPage::DictionaryPage(TranslationSettings& settings, Dialogs& dialogs, DictionaryOptions options,
                               QWidget* parent)
    : QWidget(parent), m_settings(settings), m_dialogs(dialogs),
      m_keepAliveExchange([this](const std::string& address) { return m_session.KeepAlive(address); }),
      m_options(options), m_session(options)
{
    buildControls();
}

DictionaryPage::~DictionaryPage()
{
    // Ends an exchange in flight at once, so the worker is joined without waiting
    // for the service.
    m_session.CloseDictionary();
    m_worker.stop();
}

void DictionaryPage::buildControls()
{
    QWidget* frame = AddPageFrame(this, "外形框3");

    auto* queryGroup = new QGroupBox(frame);
    queryGroup->setObjectName(qs("分组框1"));
    m_queryBox = MakeLineEdit("edittext_query", queryGroup);
    m_queryButton = MakeButton("按钮_查询", "查 询", queryGroup);
    m_substring = new QCheckBox(qs("模糊查询"), queryGroup);
    m_substring->setObjectName(qs("选择框_模糊查询"));
    auto* queryRow = new QHBoxLayout(queryGroup);
    queryRow->addWidget(MakeLabel("标签7", "单词：", queryGroup));
    queryRow->addWidget(m_queryBox, 1);
    queryRow->addWidget(m_queryButton);
    queryRow->addWidget(m_substring);

    m_state = MakeLabel("标签11", "状态：", frame);

    m_list = new QTreeWidget(frame);
    m_list->setObjectName(qs("超级列表框1"));
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setColumnCount(5);
    m_list->header()->setStretchLastSection(false);
    m_list->setHeaderLabels({qs("单词"), qs("词义"), qs("语种"), qs("类别"), qs("地域")});
    for (int column = 0; column < 5; ++column) {
        m_list->setColumnWidth(column, kColumnWidths[static_cast<std::size_t>(column)]);
        m_list->headerItem()->setTextAlignment(column, Qt::AlignLeft | Qt::AlignVCenter);
    }

    // Over the empty list: that a look-up found nothing, or could not be made. A
    // layout of the list's viewport keeps it as wide as the list.
    m_listNote = new QLabel(m_list->viewport());
    m_listNote->setObjectName(qs("标签列表提示"));
    m_listNote->setAlignment(Qt::AlignCenter);
    m_listNote->setWordWrap(true);
    m_listNote->setStyleSheet(QStringLiteral("color: #606060;"));
    m_listNote->setMinimumHeight(60);
    m_listNote->hide();
    auto* noteLayout = new QVBoxLayout(m_list->viewport());
    noteLayout->setContentsMargins(20, 40, 20, 0);
    noteLayout->addWidget(m_listNote);
    noteLayout->addStretch(1);

    m_add = MakeButton("按钮_增加", "增 加", frame);
    m_change = MakeButton("按钮_修改", "修 改", frame);
    m_delete = MakeButton("按钮_删除", "删 除", frame);

    auto* entryGroup = new QGroupBox(frame);
    entryGroup->setObjectName(qs("分组框2"));
    m_word = MakeLineEdit("edittext_word", entryGroup);
    m_meaning = new QPlainTextEdit(entryGroup);
    m_meaning->setObjectName(qs("edittext_mean"));
    m_language = MakeLineEdit("edittext_langu", entryGroup);
    m_category = MakeLineEdit("edittext_kind", entryGroup);
    m_region = MakeLineEdit("edittext_area", entryGroup);
    auto* entries = new QGridLayout(entryGroup);
    entries->addWidget(MakeLabel("标签1", "单词：", entryGroup), 0, 0);
    entries->addWidget(m_word, 0, 1);
    entries->addWidget(MakeLabel("标签6", "语义：", entryGroup), 1, 0, 1, 2);
    entries->addWidget(m_meaning, 2, 0, 1, 2);
    entries->addWidget(MakeLabel("标签3", "语种：", entryGroup), 3, 0);
    entries->addWidget(m_language, 3, 1);
    entries->addWidget(MakeLabel("标签5", "类别：", entryGroup), 4, 0);
    entries->addWidget(m_category, 4, 1);
    entries->addWidget(MakeLabel("标签4", "地域：", entryGroup), 5, 0);
    entries->addWidget(m_region, 5, 1);
    entries->setRowStretch(2, 1);
    entries->setVerticalSpacing(12);

    auto* top = new QHBoxLayout;
    top->addWidget(queryGroup, 3);
    top->addWidget(m_state, 2);
    auto* listSide = new QVBoxLayout;
    listSide->addLayout(top);
    listSide->addWidget(m_list, 1);

    auto* editButtons = new QHBoxLayout;
    editButtons->addWidget(m_add);
    editButtons->addWidget(m_change);
    editButtons->addWidget(m_delete);
    auto* entrySide = new QVBoxLayout;
    entrySide->addLayout(editButtons);
    entrySide->addWidget(entryGroup, 1);
    entryGroup->setFixedWidth(kEntryWidth);

    auto* halves = new QHBoxLayout(frame);
    halves->addLayout(listSide, 1);
    halves->addLayout(entrySide);

    // Created idle; only startKeepAlive starts it, and CloseDictionary stops it.
    m_keepAlive = new QTimer(this);
    m_keepAlive->setObjectName(qs("时钟1"));

    connect(m_queryButton, &QPushButton::clicked, this, &DictionaryPage::query);
    // The fields show the current row whichever way it became current (a click, the
    // arrow keys, Page Down, ...), so Change and Delete act on the row they show; a
    // click on the current row fills them again after the user edited them.
    connect(m_list, &QTreeWidget::currentItemChanged, this, &DictionaryPage::copyCurrentRow);
    connect(m_list, &QTreeWidget::itemClicked, this, &DictionaryPage::copyCurrentRow);
    connect(m_add, &QPushButton::clicked, this, &DictionaryPage::addTerm);
    connect(m_change, &QPushButton::clicked, this, &DictionaryPage::changeTerm);
    connect(m_delete, &QPushButton::clicked, this, &DictionaryPage::deleteTerm);
    connect(m_keepAlive, &QTimer::timeout, this, &DictionaryPage::keepAliveTick);

    m_termMenu = new QMenu(this);
    m_termMenu->setObjectName(qs("菜单_术语"));
    QAction* importAction = m_termMenu->addAction(qs("导入术语…"));
    importAction->setObjectName(qs("菜单项_导入术语"));
    QAction* exportAction = m_termMenu->addAction(qs("导出术语…"));
    exportAction->setObjectName(qs("菜单项_导出术语"));
    connect(importAction, &QAction::triggered, this, &DictionaryPage::importTerms);
    connect(exportAction, &QAction::triggered, this, &DictionaryPage::exportTerms);
    // Under CustomContextMenu the list reports the click in viewport coordinates, so the lambda
    // maps from the viewport, not the list.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_termMenu->popup(m_list->viewport()->mapToGlobal(at)); });
}

// work runs on the worker thread and returns the GUI-side closure, or null when there is nothing
// to show. m_pending is raised before posting and lowered only once that closure has run, so it
// counts exchanges not yet finished on screen.
void DictionaryPage::runExchange(std::function<std::function<void()>()> work)
{
    ++m_pending;
    const bool posted = m_worker.post([this, work = std::move(work)](std::stop_token) {
        std::function<void()> done;
        // A fault inside an exchange leaves its neutral result (nothing shown)
        // instead of ending the worker.
        guarded([&] { done = work(); }, [&] { done = nullptr; });
        // A request that found no service leaves the client without a connection.
        const bool connected = m_session.isConnected();
        // Queued with the page as context: a page that is gone receives nothing.
        QMetaObject::invokeMethod(
            this,
            [this, done = std::move(done), connected] {
                // After the close nothing more appears: the window is going away.
                if (!m_closed) {
                    // The connection state is applied before done, so captions that done sets
                    // itself (connect, keep-alive) are the ones left showing.
                    showConnection(connected);
                    if (done) {
                        done();
                    }
                }
                // Lowered even after the close, so the count still returns to zero.
                --m_pending;
            },
            Qt::QueuedConnection);
    });
    // A job the worker refused never runs, and nothing else would lower the count.
    if (!posted) {
        --m_pending;
    }
}

// rows runs on the worker thread. An empty query marks the default listing, which never shows the
// not-found note.
void DictionaryPage::listRows(std::function<std::vector<TermRow>()> rows, const QString& query)
{
    runExchange([this, rows = std::move(rows), query] {
        // The list empties as the exchange starts, before its rows are known.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_closed) {
                    m_list->clear();
                    showListNote({});
                }
            },
            Qt::QueuedConnection);
        std::vector<TermRow> found = rows();
        // Read after rows, so a look-up that lost the connection shows the failure note rather
        // than an empty result.
        const bool answered = m_session.isConnected();
        return std::function<void()>([this, found = std::move(found), answered, query] {
            // showRows clears the list again, then fills it; a failed look-up therefore leaves it
            // empty with the note over it.
            showRows(found);
            if (!answered) {
                showListNote(query.isEmpty() ? qs("词库连接失败，无法显示词条")
                                             : qs("词库连接失败，未能查询“%1”").arg(query));
            } else if (found.empty() && !query.isEmpty()) {
                // Said only when the service answered: a word it does not have.
                showListNote(qs("词库中没有找到“%1”").arg(query));
            }
        });
    });
}

// An empty text hides the note, which is how the queued clearing removes it.
void DictionaryPage::showListNote(const QString& note)
{
    m_listNote->setText(note);
    m_listNote->setVisible(!note.isEmpty());
}

// For example, with the connected captions showing, an exchange that ends disconnected differs
// from m_shownConnected and switches to the failure captions; a second failure leaves them
// untouched.
void DictionaryPage::showConnection(bool connected)
{
    if (m_shownConnected != connected) {
        showCaptions(CaptionsForConnection(connected));
    }
}

void DictionaryPage::ConnectDictionary()
{
    runExchange([this] {
        const bool connected = m_session.ConnectDictionary(m_settings.serverAddress());
        // Written unconditionally, overriding whatever showConnection just decided.
        return std::function<void()>([this, connected] { showCaptions(CaptionsForConnection(connected)); });
    });
}

void DictionaryPage::LoadDefaultTerms()
{
    // No query text is passed, so only the connection-failure note can appear.
    listRows([this] { return m_session.LoadDefaultTerms(); });
}

void DictionaryPage::startKeepAlive()
{
    m_keepAlive->setInterval(kKeepAlivePeriodMs);
    m_keepAlive->start();
}

// m_closed is set first so closures already queued stop touching the widgets. Closing the session
// is also what ends an exchange in flight.
void DictionaryPage::CloseDictionary()
{
    m_closed = true;
    m_session.CloseDictionary();
    m_keepAlive->stop();
    m_keepAlive->setInterval(0);
}

void DictionaryPage::showCaptions(const ConnectionCaptions& captions)
{
    // ConnectionCaptions compares its string_views by content, so any pair other than the
    // connected one, such as the failure pair, counts as not connected.
    m_shownConnected = captions == CaptionsForConnection(true);
    m_state->setText(
        QString::fromUtf8(captions.pageState.data(), static_cast<qsizetype>(captions.pageState.size())));
    emit serverStateChanged(
        QString::fromUtf8(captions.serverState.data(), static_cast<qsizetype>(captions.serverState.size())));
}

void DictionaryPage::showRows(const std::vector<TermRow>& rows)
{
    m_list->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const TermRow& row : rows) {
        auto* item = new QTreeWidgetItem(QStringList{
            QString::fromStdString(row.fields.word), QString::fromStdString(row.fields.meaning),
            QString::fromStdString(row.fields.language), QString::fromStdString(row.fields.category),
            QString::fromStdString(row.fields.region)});
        // The row's number rides in column 0's UserRole; changeTerm, deleteTerm and shownRows read
        // it back, since the texts alone do not identify the entry.
        item->setData(0, Qt::UserRole, row.number);
        // What a narrow column cuts short is there whole.
        for (int column = 0; column < 5; ++column) {
            item->setToolTip(column, item->text(column));
        }
        items.append(item);
    }
    m_list->addTopLevelItems(items);
    // The word, language, category and region columns as wide as their texts (a word
    // up to 300 pixels); the meaning takes the rest.
    FitListColumns(m_list, m_list->header(), {kColumnWidths.begin(), kColumnWidths.end()},
                   {300, 600, 140, 140, 140}, 1);
}

// Shows the check's message, if any, and returns true so the caller stops before posting anything.
bool DictionaryPage::refuse(const std::optional<Message>& message)
{
    if (message) {
        m_dialogs.showMessage(*message);
    }
    return message.has_value();
}

void DictionaryPage::query()
{
    // Checked as UTF-8 bytes, so only an empty box is refused; a box holding just spaces is sent.
    const std::string word = utf8(m_queryBox->text());
    if (refuse(CheckQueryWord(word))) {
        return;
    }
    // Read on the GUI thread now, because the job runs on the worker where widgets must not be
    // touched.
    const bool substring = m_substring->isChecked();
    listRows(
        [this, word, substring] {
            // A service that came back since the connection broke is reached again
            // at once, not only at the next keep-alive.
            m_session.ConnectDictionary(m_settings.serverAddress());
            return m_session.QueryTerms(word, substring);
        },
        m_queryBox->text());
}

void DictionaryPage::copyCurrentRow()
{
    // Null when the list is empty, for example after clear.
    const QTreeWidgetItem* item = m_list->currentItem();
    if (item == nullptr) {
        return;
    }
    m_word->setText(item->text(0));
    m_meaning->setPlainText(item->text(1));
    m_language->setText(item->text(2));
    m_category->setText(item->text(3));
    m_region->setText(item->text(4));
}

TermFields DictionaryPage::readFields() const
{
    // Same order as TermFields and as the five list columns: word, meaning, language, category,
    // region.
    return {utf8(m_word->text()), utf8(m_meaning->toPlainText()), utf8(m_language->text()),
            utf8(m_category->text()), utf8(m_region->text())};
}

void DictionaryPage::finishChange(TermChange change, bool ok)
{
    // The outcome is always shown; only a success replaces the list, search results included, with
    // the default slice.
    m_dialogs.showMessage(ChangeOutcomeMessage(change, ok));
    if (ok) {
        LoadDefaultTerms();
    }
}

void DictionaryPage::addTerm()
{
    const TermFields fields = readFields();
    if (refuse(CheckAddTerm(fields))) {
        return;
    }
    // The fields are captured by value, so edits made while the exchange runs do not change what
    // is sent.
    runExchange([this, fields] {
        const bool ok = m_session.AddTerm(fields);
        return std::function<void()>([this, ok] { finishChange(TermChange::Add, ok); });
    });
}

void DictionaryPage::changeTerm()
{
    const TermFields fields = readFields();
    const QTreeWidgetItem* item = m_list->currentItem();
    if (refuse(CheckChangeTerm(fields, item != nullptr))) {
        return;
    }
    // The check guarantees item is non-null here. The number is read now because a later list
    // clear deletes the item.
    const int number = item->data(0, Qt::UserRole).toInt();
    runExchange([this, fields, number] {
        const bool ok = m_session.ChangeTerm(fields, number);
        return std::function<void()>([this, ok] { finishChange(TermChange::Change, ok); });
    });
}

void DictionaryPage::deleteTerm()
{
    const QTreeWidgetItem* item = m_list->currentItem();
    // Only the word field is checked, yet the entry deleted is chosen by the current row's number,
    // not by that text.
    if (refuse(CheckDeleteTerm(utf8(m_word->text()), item != nullptr))) {
        return;
    }
    const int number = item->data(0, Qt::UserRole).toInt();
    runExchange([this, number] {
        const bool ok = m_session.DeleteTerm(number);
        return std::function<void()>([this, ok] { finishChange(TermChange::Delete, ok); });
    });
}

void DictionaryPage::keepAliveTick()
{
    // A check still waiting for the service is not joined by another one.
    if (m_keepAliveRunning || m_closed) {
        return;
    }
    m_keepAliveRunning = true;
    // The wrapper is copied into the job, so the worker calls it without reaching back into the
    // page for it.
    runExchange([this, exchange = m_keepAliveExchange] {
        // Stays Failed if the exchange faults before assigning.
        auto outcome = DictionarySession::KeepAliveOutcome::Failed;
        const std::string address = m_settings.serverAddress();
        // The fault is caught here rather than by runExchange's guard, so the GUI closure still
        // runs, clears the running flag and reports the fault instead of showing captions.
        const bool fault = guarded([&] { outcome = exchange(address); }, [] {});
        return std::function<void()>([this, outcome, fault] {
            // Cleared before anything else so the next tick can start a check, even after a fault.
            m_keepAliveRunning = false;
            if (fault) {
                m_dialogs.showMessage(KeepAliveFaultMessage());
                return;
            }
            showCaptions(CaptionsForKeepAlive(outcome));
        });
    });
}

void DictionaryPage::importTerms()
{
    // one import at a time: a second choice brings the running one forward
    if (m_importDialog) {
        m_importDialog->raise();
        m_importDialog->activateWindow();
        return;
    }
    const std::optional<std::string> path =
        m_dialogs.openFile("导入术语", "术语文件|*.tbx;*.csv;*.tsv;*.txt|TBX 文件|*.tbx;*.xml|CSV 文件|*.csv|"
                                       "TSV 文件|*.tsv;*.txt|所有文件|*");
    // A cancelled file choice opens no dialog.
    if (!path) {
        return;
    }
    // The dialog receives the server address read now; a later change to the setting does not
    // reach a running import.
    m_importDialog = new TermImportDialog(m_settings.serverAddress(), m_options, m_dialogs, this);
    // the list shows the start-up slice again, as after "增 加"
    connect(m_importDialog, &TermImportDialog::imported, this, &DictionaryPage::LoadDefaultTerms);
    m_importDialog->show();
    // Shown before the import starts, so progress appears in a window already on screen.
    m_importDialog->start(*path);
}

// Rebuilds rows from the list items in display order, with each number taken from column 0's
// UserRole, so the export sees exactly what the list shows.
std::vector<TermRow> DictionaryPage::shownRows() const
{
    std::vector<TermRow> rows;
    rows.reserve(static_cast<std::size_t>(m_list->topLevelItemCount()));
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        rows.push_back({item->data(0, Qt::UserRole).toInt(),
                        {utf8(item->text(0)), utf8(item->text(1)), utf8(item->text(2)), utf8(item->text(3)),
                         utf8(item->text(4))}});
    }
    return rows;
}

void DictionaryPage::exportTerms()
{
    if (m_exportDialog) {
        m_exportDialog->raise();
        m_exportDialog->activateWindow();
        return;
    }
    // The rows are a snapshot taken now; the open dialog does not follow later changes to the
    // list.
    m_exportDialog =
        new TermExportDialog(m_settings.serverAddress(), m_options, m_dialogs, shownRows(), this);
    m_exportDialog->show();
}

} // namespace lindora
