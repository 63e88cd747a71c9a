#include "ui/QtDesktop.h"

#include "support/ProcessRunner.h"
#include "support/Text.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <algorithm>
#include <memory>

namespace lindora {

namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr const char* kNoOpener = "系统中没有打开文件和文件夹的程序（xdg-open），请安装 xdg-utils";

// The file: URI of a path, every byte beyond the unreserved ones percent-encoded,
// so a name that is not UTF-8 names the same file.
QString fileUri(const std::string& path)
{
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    return QStringLiteral("file://") + QString::fromLatin1(bytes.toPercentEncoding("/"));
}

// What the opener is given for a path: the path itself when it is UTF-8, else its
// file: URI (xdg-open and gio both decode one), because a QString argument cannot
// carry bytes that are not UTF-8.
QString openerArgument(const std::string& path)
{
    return IsValidUtf8(path) ? fromUtf8(path) : fileUri(path);
}

} // namespace

QStringList QtDesktop::OpenerCommand(const QString& path)
{
    if (const QString xdg = QStandardPaths::findExecutable(QStringLiteral("xdg-open")); !xdg.isEmpty()) {
        return {xdg, path};
    }
    if (const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio")); !gio.isEmpty()) {
        return {gio, QStringLiteral("open"), path};
    }
    return {};
}

std::string QtDesktop::OpenerFailure(const QString& opener, int exitCode, const QString& errorOutput)
{
    std::string words;
    // xdg-open's exit codes; gio only says that it failed
    if (QFileInfo(opener).fileName() == QStringLiteral("xdg-open")) {
        switch (exitCode) {
        case 2:
            words = "文件或文件夹不存在";
            break;
        case 3:
            words = "系统中没有可以打开它的程序";
            break;
        default:
            words = "打开程序出错";
            break;
        }
    } else {
        words = "打开程序出错";
    }
    const QStringList lines = errorOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty()) {
        words += "：" + lines.last().trimmed().left(300).toStdString();
    }
    return words;
}

void QtDesktop::open(const std::string& path, Failure failed)
{
    QStringList command = OpenerCommand(openerArgument(path));
    if (command.isEmpty()) {
        failed(kNoOpener);
        return;
    }
    // Owned by the application: an opener still running at the end (one that waits
    // for the file manager it started) is ended then, the file manager is not.
    auto* process = new QProcess(QCoreApplication::instance());
    auto* errors = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/lindora-open-XXXXXX"), process);
    if (!errors->open()) {
        delete process;
        failed("无法创建临时文件");
        return;
    }
    const QString opener = command.takeFirst();
    process->setProgram(opener);
    process->setArguments(command);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(errors->fileName());
    auto report = std::make_shared<Failure>(std::move(failed));
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, report](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) {
                             (*report)("无法启动打开程序：" + process->program().toStdString());
                             process->deleteLater();
                         }
                     });
    QObject::connect(
        process, &QProcess::finished, process,
        [process, errors, report, opener](int exitCode, QProcess::ExitStatus status) {
            if (status != QProcess::NormalExit || exitCode != 0) {
                errors->seek(0);
                const QString output = QString::fromUtf8(errors->read(64 * 1024));
                (*report)(OpenerFailure(opener, status == QProcess::NormalExit ? exitCode : -1, output));
            }
            process->deleteLater();
        });
    process->start();
}

void QtDesktop::openFile(const std::string& path, Failure failed)
{
    open(path, std::move(failed));
}

void QtDesktop::openFolder(const std::string& directory, Failure failed)
{
    open(directory, std::move(failed));
}

void QtDesktop::showInFolder(const std::string& path, Failure failed)
{
    // File managers that can select a file implement org.freedesktop.FileManager1;
    // without one on the session bus, the file's folder is opened instead.
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, std::max<std::size_t>(slash, 1));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        open(folder, std::move(failed));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{fileUri(path)} << QString();
    // Asynchronous: a file manager that the bus has to start first must not hold
    // up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder, failed = std::move(failed)](QDBusPendingCallWatcher* done) {
                         if (done->isError()) {
                             open(folder, failed);
                         }
                         done->deleteLater();
                     });
}

bool QtDesktop::startProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    // Arguments pass as bytes: a file name that is not UTF-8 reaches the program exactly.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return StartDetachedProgram(argv);
}

} // namespace lindora
