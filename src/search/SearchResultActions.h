#pragma once

#include "core/Desktop.h"
#include "core/Dialogs.h"
#include "core/TranslationSettings.h"

#include <QList>
#include <QMenu>
#include <QObject>
#include <QStatusBar>
#include <QTableView>
#include <functional>
#include <memory>
#include <string>

namespace lindora {

class SearchResultModel;

// What the search page's result list does with the file of its selected row: the
// context menu 菜单 ("直接打开", "复制到...", "复制到文本导出目录", "复制文件名",
// "复制文件路径", "打开文件路径", "设置打开方式", "清除打开方式"), the copies, and the
// open-with program that a double-click and "打开文件路径" start when one is set.
// Items that need a row are disabled while none is selected.
class SearchResultActions final : public QObject {
public:
    // view and results: the page's result list; status: where a copy is confirmed;
    // page: the menu's parent.
    SearchResultActions(TranslationSettings& settings, Dialogs& dialogs, QTableView* view,
                        SearchResultModel* results, QStatusBar* status, QWidget* page);
    ~SearchResultActions() override;

    // The desktop that opens files and starts programs (tests give their own).
    void setDesktop(Desktop& desktop) { m_desktop = &desktop; }

    QMenu* menu() const { return m_menu; }
    // The selected row, -1 when none.
    int selectedRow() const;

    void openDirectly();
    void copyToChosenFolder();
    void copyToTextExportDirectory();
    void copyFileName();
    void copyFilePath();
    void openFileLocation();
    void chooseOpenWithProgram();
    void clearOpenWithProgram();

    // Shows the folder in the desktop's file manager, or says it cannot.
    void openFolder(const std::string& directory);
    // Starts the open-with program on the selected row's file when one is set;
    // otherwise hands the file's path to otherwise.
    void openWithProgramOr(const std::function<void(const std::string&)>& otherwise);

private:
    void updateRowActions();
    bool copySelectedInto(const std::string& folder);
    // What the list shows when the desktop cannot open the path: "无法打开：…".
    Desktop::Failure cannotOpen(const std::string& path);

    TranslationSettings& m_settings;
    Dialogs& m_dialogs;
    QTableView* m_view;
    SearchResultModel* m_results;
    QStatusBar* m_status;
    std::unique_ptr<Desktop> m_ownDesktop;
    Desktop* m_desktop;
    QMenu* m_menu;
    QList<QAction*> m_rowActions; // the menu items that act on the selected row
};

} // namespace lindora
