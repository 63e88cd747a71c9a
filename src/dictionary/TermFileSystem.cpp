/*
 * File helpers over POSIX calls. ReadWholeFile reads a regular file, up to a size cap, into a
 * string. AtomicFileWriter writes into a temporary file beside the target and renames it over the
 * target on commit. The writer's order is open, then write calls, then commit. The first failure
 * is kept in m_error, and later writes are dropped. The destructor closes the descriptor and
 * removes the temporary file unless commit has renamed it.
 */
#include "dictionary/TermFileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace lindora {

namespace {

// Writes are collected up to this size before one write call; open reserves it.
constexpr std::size_t kBufferBytes = 1 << 20;

std::string reasonOf(int number)
{
    switch (number) {
    case ENOENT:
        return "文件或文件夹不存在";
    case EACCES:
    case EPERM:
        return "没有权限";
    case EISDIR:
        return "这是一个文件夹";
    case ENOSPC:
        return "磁盘空间不足";
    case EDQUOT:
        return "超出磁盘配额";
    case EROFS:
        return "文件系统是只读的";
    case ENAMETOOLONG:
        return "文件名太长";
    case ENOTDIR:
        return "路径中有一部分不是文件夹";
    case EIO:
        return "读写出错";
    default:
        return std::strerror(number);
    }
}

std::string folderOf(const std::string& path)
{
    // Examples: "a/b.csv" gives "a", "/b.csv" gives "/", and "b.csv" gives ".".
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The process's umask, read without changing it (umask() would, for a moment, for
// every thread).
mode_t currentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            // The value after "Umask:" is octal; strtoul skips the tab before it. Without the file
            // or the line, the usual 022 is assumed.
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
    }
    return 022;
}

} // namespace

bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = reasonOf(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // A directory reports EISDIR; any other failure takes errno, or EIO when errno is zero.
        const int number = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        error = reasonOf(number ? number : EIO);
        return false;
    }
    // The size from fstat is checked first, so an oversized file is refused without reading any of
    // it.
    if (static_cast<std::size_t>(info.st_size) > maxBytes) {
        ::close(fd);
        error = "文件太大（超过 " + std::to_string(maxBytes / (1024 * 1024)) + " MB）";
        return false;
    }
    bytes.clear();
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (true) {
        if (done == bytes.size()) {
            // a file that grew while it was read: take what is there, up to the limit
            if (bytes.size() >= maxBytes) {
                break;
            }
            // A file that grows while it is read is extended 64 KiB at a time. Past maxBytes it is
            // cut off there, not refused.
            bytes.resize(std::min(maxBytes, bytes.size() + 65536));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = reasonOf(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // This trims the string to what was read, which also covers a file that shrank after fstat.
    bytes.resize(done);
    return true;
}

AtomicFileWriter::AtomicFileWriter(std::string path) : m_path(std::move(path)) {}

AtomicFileWriter::~AtomicFileWriter()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
    }
}

void AtomicFileWriter::fail(std::string_view what, int number)
{
    // Only the first failure is kept, so the message names what went wrong first.
    if (m_error.empty()) {
        m_error = std::string(what) + reasonOf(number);
    }
}

bool AtomicFileWriter::open()
{
    const std::string folder = folderOf(m_path);
    const std::size_t slash = m_path.find_last_of('/');
    const std::string name = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
    struct stat existing {};
    // A target that is a directory is refused before any temporary file is made.
    if (::stat(m_path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        fail("无法写入：", EISDIR);
        return false;
    }
    // The temporary file is hidden as ".name.XXXXXX" in the target's folder, so the rename stays
    // within one file system.
    std::string pattern = folder + "/." + name + ".XXXXXX";
    m_fd = ::mkstemp(pattern.data());
    if (m_fd < 0) {
        fail("无法在目标文件夹中写入：", errno);
        return false;
    }
    // m_temporary is set only once the file exists, so the destructor never unlinks a name it did
    // not create.
    m_temporary = pattern;
    // The file keeps the permissions of the one it replaces; a new one gets the usual.
    mode_t mode = 0666;
    if (::stat(m_path.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        // mkstemp creates the file as 0600. A new file gets 0666 minus the umask, e.g. 0644 with
        // umask 022.
        mode &= ~currentUmask();
    }
    ::fchmod(m_fd, mode);
    m_buffer.reserve(kBufferBytes);
    return true;
}

void AtomicFileWriter::write(std::string_view bytes)
{
    // Writes before a successful open or after a failure are dropped; commit reports the kept
    // error.
    if (m_fd < 0 || !m_error.empty()) {
        return;
    }
    m_buffer.append(bytes);
    if (m_buffer.size() >= kBufferBytes) {
        flush();
    }
}

bool AtomicFileWriter::flush()
{
    std::size_t done = 0;
    while (done < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("写入失败：", errno);
            // The buffer is emptied even on failure, so later flushes do not retry the failed
            // bytes.
            m_buffer.clear();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
    return true;
}

bool AtomicFileWriter::commit()
{
    if (m_fd < 0) {
        // A commit without a successful open fails, keeping open's error if one was recorded.
        if (m_error.empty()) {
            m_error = "文件没有打开";
        }
        return false;
    }
    if (m_error.empty()) {
        flush();
    }
    if (m_error.empty() && ::fsync(m_fd) != 0) {
        fail("写入失败：", errno);
    }
    // The descriptor is closed even after an error, and m_fd becomes -1 so the destructor does not
    // close it again.
    if (::close(m_fd) != 0) {
        fail("写入失败：", errno);
    }
    m_fd = -1;
    // On failure the temporary file stays for the destructor to unlink, and the target is
    // untouched.
    if (!m_error.empty()) {
        return false;
    }
    if (::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        fail("无法替换目标文件：", errno);
        return false;
    }
    // Clearing the name keeps the destructor from unlinking the file that now sits at the target
    // path.
    m_temporary.clear();
    // the rename itself reaches the disk with the folder
    const int folder = ::open(folderOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or synced does not undo a commit that already succeeded.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace lindora
