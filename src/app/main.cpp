// The program lindora: one instance per program directory name, then the
// configured program and its main window (app/Program.h).
#include "app/Program.h"
#include "core/Config.h"
#include "core/SingleInstanceGuard.h"
#include "ui/QtChinese.h"
#include "support/ProcessRunner.h"

#include <QApplication>
#include <filesystem>
#include <system_error>

namespace {

// The program's directory, from /proc/self/exe (argv[0] can be anything).
std::string programDirectory(const char* argv0)
{
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        exe = std::filesystem::absolute(argv0, error);
    }
    return exe.parent_path().string();
}

} // namespace

int main(int argc, char** argv)
{
    lindora::SingleInstanceGuard guard;
    if (!guard.acquire(programDirectory(argv[0]))) {
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lindora"));
    lindora::InstallQtChineseTranslations(app);
    // The program reads no command-line arguments of its own: whatever a launcher
    // passes (a file, an option) is ignored rather than refused.

    lindora::Program program(lindora::Config::defaultPath());
    const int code = QApplication::exec();
    // The window is gone: a job still waiting on a converter must not hold up the
    // exit (nor the single-instance lock), so the children end before the pages
    // join their jobs.
    lindora::EndChildProcesses();
    return code;
}
