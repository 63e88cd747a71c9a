#pragma once

#include "core/Desktop.h"

#include <QString>
#include <QStringList>

namespace lindora {

// The real desktop: the freedesktop opener (xdg-open, else GLib's "gio open") for
// files and folders, the freedesktop file-manager interface on the session bus to
// select a file, and detached processes for programs.
//
// The opener runs as a child whose end is watched, so that its failure (no program
// for folders, a file that is gone) reaches the user instead of only its standard
// error. Its standard error goes to a file, not a pipe: a file manager it starts
// inherits it and must not be hurt when the program exits first.
class QtDesktop final : public Desktop {
public:
    void openFile(const std::string& path, Failure failed) override;
    void openFolder(const std::string& directory, Failure failed) override;
    void showInFolder(const std::string& path, Failure failed) override;
    bool startProgram(const std::string& program, const std::vector<std::string>& arguments) override;

    // The opener's command for a path, found on PATH: {program, arguments...}; empty
    // when neither xdg-open nor gio is installed.
    static QStringList OpenerCommand(const QString& path);
    // The reason an opener gives: its exit code in words, with the last line it wrote
    // to standard error.
    static std::string OpenerFailure(const QString& opener, int exitCode, const QString& errorOutput);

private:
    static void open(const std::string& path, Failure failed);
};

} // namespace lindora
