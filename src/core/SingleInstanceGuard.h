#pragma once

#include <string>

namespace lindora {

// Keeps a second copy of the program from running. The copies are told apart by
// a title derived from the name of the program's directory, so two copies run
// from directories with the same name exclude each other wherever those lie.
// The title names a lock file in the user's runtime directory, held with flock
// for as long as the guard lives (the system drops the lock when the process
// ends, however it ends).
class SingleInstanceGuard final {
public:
    // lockDirectory: where the lock files live; empty for the user's runtime
    // directory ($XDG_RUNTIME_DIR/lindora, else /tmp/lindora-<uid>).
    explicit SingleInstanceGuard(std::string lockDirectory = {});
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // False when another instance holds the lock of programDir's title (the
    // caller then exits with code 0, silently). When the lock cannot be taken for
    // another reason (no usable directory), the program runs: a broken guard
    // must not keep the user from working. Calling it again once held is true.
    bool acquire(const std::string& programDir);

    // The title of a program directory: its last path component, extension
    // included; the lower-case MD5 of the GBK bytes of a fixed text when there is
    // no usable component ("/", "", "." or "..").
    static std::string titleFor(const std::string& programDir);
    // The user's runtime directory for lock files (see the constructor).
    static std::string defaultLockDirectory();

private:
    std::string m_lockDirectory;
    int m_fd = -1;
};

} // namespace lindora
