#include "ui/QtDesktop.h"

#include "support/ProcessRunner.h"
#include "support/Text.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>
#include <algorithm>

namespace lindora {

namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A QString holds a file name only when the name is UTF-8: any other name is
// handed to the desktop's opener as bytes instead.
bool openLocal(const std::string& path)
{
    if (!IsValidUtf8(path)) {
        return StartDetachedProgram({"xdg-open", path});
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(fromUtf8(path)));
}

// The file: URI of a path, every byte beyond the unreserved ones percent-encoded,
// so a name that is not UTF-8 names the same file.
QString fileUri(const std::string& path)
{
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    return QStringLiteral("file://") + QString::fromLatin1(bytes.toPercentEncoding("/"));
}

} // namespace

bool QtDesktop::openFile(const std::string& path)
{
    return openLocal(path);
}

bool QtDesktop::openFolder(const std::string& directory)
{
    return openLocal(directory);
}

bool QtDesktop::showInFolder(const std::string& path)
{
    // File managers that can select a file implement org.freedesktop.FileManager1;
    // without one on the session bus, the file's folder is opened instead.
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, std::max<std::size_t>(slash, 1));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return openLocal(folder);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{fileUri(path)} << QString();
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
    // Arguments pass as bytes: a file name that is not UTF-8 reaches the program exactly.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return StartDetachedProgram(argv);
}

} // namespace lindora
