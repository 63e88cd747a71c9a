#include "ui/QtDesktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace lindora {

namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool openLocal(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace

bool QtDesktop::openFile(const std::string& path)
{
    return openLocal(fromUtf8(path));
}

bool QtDesktop::openFolder(const std::string& directory)
{
    return openLocal(fromUtf8(directory));
}

bool QtDesktop::showInFolder(const std::string& path)
{
    // File managers that can select a file implement org.freedesktop.FileManager1;
    // without one on the session bus, the file's folder is opened instead.
    const QString file = fromUtf8(path);
    const QString folder = QFileInfo(file).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return openLocal(folder);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    // Asynchronous: a file manager that the bus has to start first must not hold
    // up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher* done) {
                         if (done->isError()) {
                             openLocal(folder);
                         }
                         done->deleteLater();
                     });
    return true;
}

bool QtDesktop::startProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    QStringList list;
    for (const std::string& argument : arguments) {
        list << fromUtf8(argument);
    }
    return QProcess::startDetached(fromUtf8(program), list);
}

} // namespace lindora
