/*
 * Turns a program directory into a lock-file name and holds an exclusive, non-blocking flock on
 * that file in a per-user directory that no other user can write into. acquire returns false only
 * when another process already holds the lock; every other failure prints one line on stderr and
 * lets the program run. The descriptor stays open in m_fd until the destructor closes it, which
 * drops the lock.
 */
#include "core/SingleInstanceGuard.h"

#include "support/Digest.h"
#include "support/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lindora {

namespace {

// Title used when the program's directory gives none.
constexpr const char* kFallbackTitleText = "你懒得输入，我就写死，略略";

// Creates dir (mode 0700) unless it exists, and accepts it only as a real
// directory of ours that no one else can write into: the lock files must not be
// planted or swapped by another user.
bool ensurePrivateDirectory(const std::string& dir)
{
    // EEXIST is accepted so a directory left by an earlier run is reused; lstat rather than stat
    // makes a symlink at that path fail the S_ISDIR check.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(std::string lockDirectory)
    : m_lockDirectory(std::move(lockDirectory))
{}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string SingleInstanceGuard::titleFor(const std::string& programDir)
{
    std::string_view path = programDir;
    // Trailing slashes are dropped but at least one character is kept: "/opt/app/" gives "app",
    // while "/" stays "/", whose last component is empty and so takes the fallback.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    const std::string_view title = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (title.empty() || title == "." || title == "..")
        return Md5Hex(Utf8ToGbk(kFallbackTitleText));
    return std::string(title);
}

std::string SingleInstanceGuard::defaultLockDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return std::string(runtime) + "/lindora";
    return "/tmp/lindora-" + std::to_string(::geteuid());
}

bool SingleInstanceGuard::acquire(const std::string& programDir)
{
    if (m_fd >= 0)
        return true;
    const std::string dir = m_lockDirectory.empty() ? defaultLockDirectory() : m_lockDirectory;
    if (!ensurePrivateDirectory(dir)) {
        std::fputs("lindora: no usable directory for the single-instance lock; not checking\n", stderr);
        return true;
    }
    const std::string path = dir + "/" + titleFor(programDir);
    // O_NOFOLLOW refuses a symlink planted as the lock file; O_CLOEXEC keeps started programs from
    // inheriting the descriptor, and with it the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::fputs("lindora: cannot open the single-instance lock; not checking\n", stderr);
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        // Only EWOULDBLOCK means another instance holds the lock; the descriptor is closed in
        // every case, since no lock was taken on it.
        if (error == EWOULDBLOCK)
            return false;
        std::fputs("lindora: cannot take the single-instance lock; not checking\n", stderr);
        return true;
    }
    m_fd = fd;
    return true;
}

} // namespace lindora
