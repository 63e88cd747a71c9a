#pragma once

#include "core/Dialogs.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace lindora {

// The real dialogs: Qt message boxes and file dialogs, modal to the main window
// (but for openMessage's boxes, which block nothing). The file dialogs are Qt's own,
// never the desktop's, so they speak the program's Chinese (InstallQtChineseTranslations)
// whatever language the desktop is set to.
class QtDialogs final : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : m_parent(parent) {}

    void setParent(QWidget* parent) { m_parent = parent; }

    MessageAnswer showMessage(const Message& message) override;
    // A box that is not modal: the window stays usable while it is up.
    std::unique_ptr<OpenMessageBox> openMessage(const Message& message,
                                                std::function<void(MessageAnswer)> answered) override;
    std::optional<std::string> openFile(const std::string& title, const std::string& filter) override;
    std::optional<std::string> pickFolder(const std::string& title,
                                          const std::string& startFolder = {}) override;
    std::optional<std::string> saveFile(const std::string& title, const std::string& filter,
                                        const std::string& suggestedName) override;

    // "Word文件|*.doc;*.docx|文本文件|*.txt" -> "Word文件 (*.doc *.docx);;文本文件 (*.txt)".
    static QString toQtFilter(const std::string& filter);
    // Where a picker opens: the folder when it is one, else the user's home folder.
    static QString startDirectory(const std::string& folder);

private:
    QPointer<QWidget> m_parent;
};

} // namespace lindora
