/*
 * Writes a file whole or not at all. The constructor resolves a link, refuses a target that is not
 * a regular file and creates a fresh temporary beside it. write() appends to the temporary, and
 * commit() syncs it, closes it and renames it over the target. Any failure goes through fail(),
 * which keeps the first error and removes the temporary; the destructor also removes it when
 * nothing was committed. After commit() the descriptor is closed, so ok() is false and further
 * calls fail.
 */
#include "support/AtomicFile.h"

#include "support/RegularFile.h"
#include "support/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lindora {

namespace {

constexpr const char* kTemporaryPrefix = ".lnd-";
constexpr int kNameAttempts = 64;

std::string RandomSuffix()
{
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    // A short or failed read, such as when GRND_NONBLOCK finds the pool not yet ready, takes the
    // fallback below. Each byte then picks one of 36 letters and digits by modulo.
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // Without randomness the names only need to differ; O_EXCL keeps them apart.
        static thread_local unsigned counter = static_cast<unsigned>(::getpid());
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(++counter * 2654435761u >> 24);
    }
    std::string suffix;
    for (unsigned char b : bytes)
        suffix += kChars[b % (sizeof kChars - 1)];
    return suffix;
}

std::string FolderOf(const std::string& path)
{
    // "a.txt" gives ".", "/a.txt" gives "/", and "/home/u/a.txt" gives "/home/u".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a link names (the link itself stays); the path as it is otherwise.
std::string Resolved(const std::string& path)
{
    struct stat st {};
    // Only a link is resolved, with realpath following the whole chain; a link that cannot be
    // resolved keeps its own path.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

} // namespace

AtomicFile::AtomicFile(const std::string& path) : m_target(Resolved(path))
{
    if (path.empty()) {
        fail(ENOENT);
        return;
    }
    // Only a regular file is ever replaced: never a folder, a FIFO or a device.
    struct stat existing {};
    const bool exists = ::stat(m_target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        const std::string reason = NotRegularFileReason(existing.st_mode);
        fail(S_ISDIR(existing.st_mode) ? EISDIR : EINVAL, reason);
        return;
    }
    const std::string folder = FolderOf(m_target);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = folder + "/" + kTemporaryPrefix + RandomSuffix();
        // O_EXCL makes an existing name fail with EEXIST instead of opening that file, and
        // O_NOFOLLOW refuses a link at that name.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_temporary = std::move(name);
            break;
        }
        // Only a name collision is retried, up to 64 names; any other error, such as no right to
        // write in the folder, ends at once.
        if (errno != EEXIST) {
            fail(errno);
            return;
        }
    }
    if (m_fd < 0) {
        fail(EEXIST);
        return;
    }
    // The replacement takes the old file's permission bits; a failure here is ignored.
    if (exists)
        ::fchmod(m_fd, existing.st_mode & 07777);
}

AtomicFile::~AtomicFile()
{
    if (!m_committed)
        discard();
}

void AtomicFile::fail(int error, std::string why)
{
    // The first failure wins: later ones, often caused by it, leave why() and error() as they
    // were.
    if (!m_why.empty())
        return;
    m_error = error;
    m_why = why.empty() ? ErrnoText(error) : std::move(why);
    discard();
}

void AtomicFile::discard()
{
    // Each step resets its field, so a second call, from fail() and then the destructor, does
    // nothing.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

bool AtomicFile::write(std::string_view bytes)
{
    if (!ok())
        return false;
    while (!bytes.empty()) {
        // Partial writes go on, EINTR retries, and a write of zero bytes counts as a full disk.
        const ssize_t n = ::write(m_fd, bytes.data(), std::min<std::size_t>(bytes.size(), SSIZE_MAX));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool AtomicFile::commit()
{
    if (!ok())
        return false;
    // The bytes are on the disk before the name points at them: a crash right
    // after the rename never leaves an empty or partial file under the name.
    if (::fsync(m_fd) != 0) {
        fail(errno);
        return false;
    }
    const int fd = m_fd;
    // Marked closed first, so discard() never closes it again after a failing close; it still
    // removes the temporary.
    m_fd = -1;
    if (::close(fd) != 0) {
        fail(errno);
        return false;
    }
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        fail(errno);
        return false;
    }
    // Cleared so no later discard() unlinks a name that the rename has already taken away.
    m_temporary.clear();
    m_committed = true;
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or synced does not undo the commit.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* why)
{
    AtomicFile file(path);
    if (file.write(bytes) && file.commit())
        return true;
    if (why)
        *why = file.why();
    return false;
}

bool CopyFileAtomically(const std::string& source, const std::string& target, std::string* why)
{
    RegularFile in(source);
    if (!in.ok()) {
        if (why)
            *why = in.why();
        return false;
    }
    AtomicFile out(target);
    std::string buffer(std::size_t(1) << 20, '\0');
    // The loop ends once out has failed, in its constructor or a write; commit() then reports that
    // first failure.
    while (out.ok()) {
        const long long got = in.read(buffer.data(), buffer.size());
        // Returning here destroys out uncommitted, which removes its temporary.
        if (got < 0) {
            if (why)
                *why = in.why();
            return false;
        }
        if (got == 0)
            break;
        out.write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    if (out.commit())
        return true;
    if (why)
        *why = out.why();
    return false;
}

} // namespace lindora
