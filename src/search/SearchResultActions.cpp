/*
 * Provides the result list's context menu and the file actions behind it, each working on the
 * single selected row of the view. Row-dependent actions are collected when the menu is built and
 * enabled only while a row is selected. Every desktop call takes a failure callback from
 * cannotOpen, which shows a message only if this object still exists. A stored "open with"
 * program, when set, takes precedence over both viewing a document and showing its location.
 */
#include "search/SearchResultActions.h"

#include "search/FileActions.h"
#include "search/SearchResultModel.h"
#include "search/SearchRules.h"
#include "ui/QtDesktop.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QPointer>

namespace lindora {

namespace {

constexpr const char* kStartFailedPrefix = "无法启动打开方式程序：";
constexpr const char* kOpenWithSaveFailedMessage = "无法保存打开方式：";

} // namespace

// The default desktop is a QtDesktop owned by m_ownDesktop. m_desktop is the pointer the actions
// use.
SearchResultActions::SearchResultActions(TranslationSettings& settings, Dialogs& dialogs, QTableView* view,
                                         SearchResultModel* results, QStatusBar* status, QWidget* page)
    : QObject(page), m_settings(settings), m_dialogs(dialogs), m_view(view), m_results(results),
      m_status(status), m_ownDesktop(std::make_unique<QtDesktop>()), m_desktop(m_ownDesktop.get())
{
    m_menu = new QMenu(page);
    m_menu->setObjectName(qs("菜单"));
    // Only actions marked as needing a row go into m_rowActions, which updateRowActions enables
    // and disables.
    auto add = [this](const char* caption, void (SearchResultActions::*handler)(), bool needsRow) {
        QAction* action = m_menu->addAction(qs(caption));
        connect(action, &QAction::triggered, this, handler);
        if (needsRow) {
            m_rowActions.append(action);
        }
    };
    add("直接打开", &SearchResultActions::openDirectly, true);
    add("复制到...", &SearchResultActions::copyToChosenFolder, true);
    add("复制到文本导出目录", &SearchResultActions::copyToTextExportDirectory, true);
    add("复制文件名", &SearchResultActions::copyFileName, true);
    add("复制文件路径", &SearchResultActions::copyFilePath, true);
    m_menu->addSeparator();
    add("打开文件路径", &SearchResultActions::openFileLocation, true);
    // Setting or clearing the program needs no row, so these stay enabled.
    add("设置打开方式", &SearchResultActions::chooseOpenWithProgram, false);
    add("清除打开方式", &SearchResultActions::clearOpenWithProgram, false);
    // Nothing is selected yet, so the row actions start disabled.
    updateRowActions();

    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SearchResultActions::updateRowActions);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Refreshed before each popup, so the menu matches the selection at the moment of the
        // click.
        updateRowActions();
        // The request gives a position in viewport coordinates, which is mapped to screen
        // coordinates for the popup.
        m_menu->popup(m_view->viewport()->mapToGlobal(at));
    });
}

SearchResultActions::~SearchResultActions() = default;

void SearchResultActions::updateRowActions()
{
    const bool hasRow = selectedRow() >= 0;
    for (QAction* action : m_rowActions) {
        action->setEnabled(hasRow);
    }
}

int SearchResultActions::selectedRow() const
{
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    // The view allows one selected row, so the first selected row is the row.
    return rows.isEmpty() ? -1 : rows.first().row();
}

Desktop::Failure SearchResultActions::cannotOpen(const std::string& path)
{
    // The desktop may answer after the page has gone.
    return [actions = QPointer<SearchResultActions>(this), path](const std::string& reason) {
        // The QPointer becomes null once this object is destroyed, and then the failure is
        // silently dropped.
        if (actions) {
            actions->m_dialogs.showMessage(Message{CannotOpenMessage(path, reason), ""});
        }
    };
}

void SearchResultActions::openFolder(const std::string& directory)
{
    m_desktop->openFolder(directory, cannotOpen(directory));
}

void SearchResultActions::openWithProgramOr(const std::function<void(const std::string&)>& otherwise)
{
    const int row = selectedRow();
    if (row < 0) {
        return;
    }
    const std::string path = m_results->path(row);
    // A stored program wins: the otherwise callback runs only when no program is set.
    if (const std::optional<std::string> program = ReadOpenWithProgram(OpenWithSettingPath())) {
        // The path is one argument, blanks and all.
        if (!m_desktop->startProgram(*program, {path})) {
            m_dialogs.showMessage(Message{kStartFailedPrefix + *program, ""});
        }
        return;
    }
    otherwise(path);
}

void SearchResultActions::openDirectly()
{
    const int row = selectedRow();
    if (row < 0) {
        return;
    }
    const std::string path = m_results->path(row);
    m_desktop->openFile(path, cannotOpen(path));
}

bool SearchResultActions::copySelectedInto(const std::string& folder)
{
    const int row = selectedRow();
    if (row < 0) {
        return false;
    }
    // A failed copy shows an error and returns false. A successful copy shows the target folder in
    // the status bar for kCopiedMessageMs.
    if (!CopyFileInto(m_results->path(row), folder)) {
        m_dialogs.showMessage(Message{kCopyFailedMessage, kErrorTitle});
        return false;
    }
    m_status->showMessage(qs(kCopiedPrefix) + qs(folder), kCopiedMessageMs);
    return true;
}

void SearchResultActions::copyToChosenFolder()
{
    if (selectedRow() < 0) {
        return;
    }
    // Cancelling the picker copies nothing.
    if (const std::optional<std::string> folder = m_dialogs.pickFolder(kCopyFolderTitle)) {
        copySelectedInto(*folder);
    }
}

void SearchResultActions::copyToTextExportDirectory()
{
    if (selectedRow() < 0) {
        return;
    }
    // The folder comes from the settings and must exist. If it does not, a message is shown and
    // nothing is copied.
    const std::string folder = m_settings.textExportDirectory();
    if (!IsExistingDirectory(folder)) {
        m_dialogs.showMessage(Message{kNoTextExportDirectoryMessage, ""});
        return;
    }
    copySelectedInto(folder);
}

void SearchResultActions::copyFileName()
{
    if (const int row = selectedRow(); row >= 0) {
        // The clipboard gets the file name only here, and the full path in copyFilePath.
        QApplication::clipboard()->setText(m_results->fileName(row));
    }
}

void SearchResultActions::copyFilePath()
{
    if (const int row = selectedRow(); row >= 0) {
        QApplication::clipboard()->setText(m_results->fullPath(row));
    }
}

void SearchResultActions::openFileLocation()
{
    // With a stored program, this starts that program with the file instead of showing the file in
    // its folder.
    openWithProgramOr([this](const std::string& path) { m_desktop->showInFolder(path, cannotOpen(path)); });
}

void SearchResultActions::chooseOpenWithProgram()
{
    const std::optional<std::string> program = m_dialogs.openFile("设置打开方式", kOpenWithFilter);
    if (!program) {
        return;
    }
    std::string why;
    // On failure, why holds the reason, which is appended to the message.
    if (!WriteOpenWithProgram(OpenWithSettingPath(), *program, &why)) {
        m_dialogs.showMessage(Message{kOpenWithSaveFailedMessage + why, ""});
    }
}

void SearchResultActions::clearOpenWithProgram()
{
    std::string why;
    // Clearing reports failure the same way as saving.
    if (!ClearOpenWithProgram(OpenWithSettingPath(), &why)) {
        m_dialogs.showMessage(Message{kOpenWithSaveFailedMessage + why, ""});
    }
}

} // namespace lindora
