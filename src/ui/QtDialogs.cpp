/*
 * Implements the Dialogs interface with Qt. Message boxes share one setup and are either modal
 * through showMessage or non-modal with a callback through openMessage. The file pickers start in
 * a real folder or the home folder and return nullopt when the user cancels. Filters in the core's
 * name|patterns form become Qt's name (patterns);; form.
 */
#include "ui/QtDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

namespace lindora {

namespace {

// The icon is set in two steps: AbortRetryIgnore boxes start with a warning icon, then an explicit
// Question or Error icon overrides that, and any other icon keeps it.
void setUpBox(QMessageBox& box, const Message& message)
{
    box.setWindowTitle(QString::fromStdString(message.title));
    box.setText(QString::fromStdString(message.text));
    box.setIcon(message.buttons == MessageButtons::AbortRetryIgnore ? QMessageBox::Warning
                                                                    : QMessageBox::NoIcon);
    if (message.icon == MessageIcon::Question) {
        box.setIcon(QMessageBox::Question);
    } else if (message.icon == MessageIcon::Error) {
        box.setIcon(QMessageBox::Critical);
    }
    switch (message.buttons) {
    case MessageButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageButtons::AbortRetryIgnore:
        box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
        break;
    case MessageButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MessageButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    }
}

// Maps the clicked standard button to the core's answer; buttons decides what a dismissal without
// a click means.
MessageAnswer toAnswer(int button, MessageButtons buttons)
{
    switch (button) {
    case QMessageBox::Ok:
        return MessageAnswer::Ok;
    case QMessageBox::Abort:
        return MessageAnswer::Abort;
    case QMessageBox::Retry:
        return MessageAnswer::Retry;
    case QMessageBox::Ignore:
        return MessageAnswer::Ignore;
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    case QMessageBox::Cancel:
        return MessageAnswer::Cancel;
    // Example: a YesNo box dismissed this way answers Cancel, and an Ok box answers Ok.
    default:
        // Closing a box with Escape or the window button.
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
    }
}

// A handle on a non-modal box. The QPointer turns null once the box has deleted itself, so a close
// after that does nothing.
class QtOpenMessageBox final : public OpenMessageBox {
public:
    explicit QtOpenMessageBox(QMessageBox* box) : m_box(box) {}
    void close() override
    {
        if (m_box) {
            // Disconnecting first keeps a close made here from reaching the answered callback.
            m_box->disconnect();
            m_box->close();
        }
    }

private:
    QPointer<QMessageBox> m_box;
};

} // namespace

// exec runs a local event loop until the box is dismissed. clickedButton is null after Escape or
// the window button, and toAnswer's default case handles that.
MessageAnswer QtDialogs::showMessage(const Message& message)
{
    QMessageBox box(m_parent);
    setUpBox(box, message);
    box.exec();
    return toAnswer(box.standardButton(box.clickedButton()), message.buttons);
}

std::unique_ptr<OpenMessageBox> QtDialogs::openMessage(const Message& message,
                                                       std::function<void(MessageAnswer)> answered)
{
    // The box lives on the heap because it outlives this call; WA_DeleteOnClose frees it, and the
    // returned handle only watches it.
    auto* box = new QMessageBox(m_parent);
    setUpBox(*box, message);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const MessageButtons buttons = message.buttons;
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, answered = std::move(answered)] {
        answered(toAnswer(box->standardButton(box->clickedButton()), buttons));
    });
    box->show();
    return std::make_unique<QtOpenMessageBox>(box);
}

std::optional<std::string> QtDialogs::openFile(const std::string& title, const std::string& filter)
{
    const QString path =
        QFileDialog::getOpenFileName(m_parent, QString::fromStdString(title), startDirectory({}),
                                     toQtFilter(filter), nullptr, QFileDialog::DontUseNativeDialog);
    // Qt gives an empty path on cancel.
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path.toStdString();
}

std::optional<std::string> QtDialogs::pickFolder(const std::string& title, const std::string& startFolder)
{
    // The folder browser has no owner window and no initial selection.
    const QString path =
        QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(title), startDirectory(startFolder),
                                          QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path.toStdString();
}

// A relative folder is made absolute; an empty string, a file or a missing path gives the home
// folder.
QString QtDialogs::startDirectory(const std::string& folder)
{
    const QString path = QString::fromStdString(folder);
    if (!path.isEmpty() && QFileInfo(path).isDir()) {
        return QFileInfo(path).absoluteFilePath();
    }
    // Never the program's working folder, which means nothing to the user.
    return QDir::homePath();
}

std::optional<std::string> QtDialogs::saveFile(const std::string& title, const std::string& filter,
                                               const std::string& suggestedName)
{
    // Qt's box asks before it replaces an existing file.
    // A bare suggested name opens in the user's home folder, never the working folder.
    QString start = QString::fromStdString(suggestedName);
    // Example: "report.doc" becomes "<home>/report.doc", while "/tmp/report.doc" and "" pass
    // unchanged.
    if (!start.isEmpty() && !start.contains(QLatin1Char('/'))) {
        start = QDir(startDirectory({})).filePath(start);
    }
    const QString path = QFileDialog::getSaveFileName(m_parent, QString::fromStdString(title), start,
                                                      toQtFilter(filter), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path.toStdString();
}

// Reads the filter as name|patterns pairs. A trailing name without patterns is dropped, and an
// empty filter gives an empty Qt filter.
QString QtDialogs::toQtFilter(const std::string& filter)
{
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Example: "*.doc; *.docx;" becomes "*.doc *.docx" once it is split, trimmed and rejoined
        // with spaces.
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
        }
        filters << QStringLiteral("%1 (%2)").arg(parts.at(i), patterns.join(QLatin1Char(' ')));
    }
    return filters.join(QStringLiteral(";;"));
}

} // namespace lindora
