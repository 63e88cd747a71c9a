#pragma once

class QCoreApplication;

namespace lindora {

// Loads Qt's own Chinese translations (qtbase_zh_CN from Qt's translations folder,
// Debian's qt6-translations-l10n) into the application, whatever the system's locale,
// so that the words Qt supplies read like the rest of the program: 确定 and 取消 on
// message boxes, the file and folder pickers, the text boxes' context menus. False,
// with a line on standard error, when they are not installed: Qt's English stays.
bool InstallQtChineseTranslations(QCoreApplication& application);

} // namespace lindora
