/*
 * Opens a path for reading only when it names a regular file, checking the type by stat before
 * opening and by fstat on the open descriptor, then reads it into a string. RegularFile keeps the
 * descriptor, the size seen by fstat and the last error text; ReadToEnd sizes its buffer from that
 * size and grows it when the file turns out longer; ReadRegularFile joins the two.
 */
#include "support/RegularFile.h"

#include "support/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lindora {

std::string NotRegularFileReason(unsigned mode)
{
    // stat and fstat follow links, so a link never reaches this switch as a link.
    switch (mode & S_IFMT) {
    case S_IFREG:
        return {};
    case S_IFDIR:
        return "是一个文件夹";
    case S_IFIFO:
        return "不是普通文件（管道）";
    case S_IFSOCK:
        return "不是普通文件（套接字）";
    case S_IFCHR:
    case S_IFBLK:
        return "不是普通文件（设备）";
    default:
        return "不是普通文件";
    }
}

RegularFile::RegularFile(const std::string& path)
{
    struct stat before {};
    if (path.empty() || ::stat(path.c_str(), &before) != 0) {
        // An empty path never reaches stat, so it is reported as ENOENT.
        m_why = ErrnoText(path.empty() ? ENOENT : errno);
        return;
    }
    if (m_why = NotRegularFileReason(before.st_mode); !m_why.empty())
        return;
    // Without blocking, should the name have become a FIFO since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        m_why = ErrnoText(errno);
        return;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        m_why = ErrnoText(errno);
        ::close(fd);
        return;
    }
    if (m_why = NotRegularFileReason(opened.st_mode); !m_why.empty()) {
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    // The size comes from the opened descriptor, not the earlier stat, so it describes the file
    // actually read.
    m_size = static_cast<std::uintmax_t>(opened.st_size);
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd(other.m_fd), m_size(other.m_size), m_why(std::move(other.m_why))
{
    // The moved-from object keeps -1, so its destructor closes nothing and its ok() is false.
    other.m_fd = -1;
}

long long RegularFile::read(char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, size);
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            m_why = ErrnoText(errno);
            return -1;
        }
    }
}

bool ReadToEnd(RegularFile& file, std::string& out, std::size_t limit, std::string* why)
{
    // On failure out is emptied, including whatever it held before the call.
    auto fail = [&] {
        out.clear();
        out.shrink_to_fit();
        if (why)
            *why = file.why();
        return false;
    };
    if (!file.ok())
        return fail();
    // Room for the size the file has now, so the text is never held twice while
    // it grows; a file that grows while it is read gets more room in steps.
    std::size_t have = out.size();
    // Example: out empty, file of 100 bytes, no limit: out becomes 100 bytes long and have stays
    // 0.
    out.resize(std::max(have, static_cast<std::size_t>(std::min<std::uintmax_t>(file.size(), limit))));
    while (have < limit) {
        if (have == out.size()) {
            // At the known size: read one byte to see whether the file ends there.
            char probe;
            const long long got = file.read(&probe, 1);
            if (got < 0)
                return fail();
            if (got == 0)
                break;
            // Example: at 100 bytes the room grows to max(150, 100 + 65536) = 65636, never beyond
            // limit.
            out.resize(std::min(limit, std::max(out.size() + out.size() / 2, out.size() + 65536)));
            out[have++] = probe;
            continue;
        }
        const long long got = file.read(out.data() + have, out.size() - have);
        if (got < 0)
            return fail();
        if (got == 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    // Drops unused room, as when the file shrank after its size was taken.
    out.resize(have);
    return true;
}

bool ReadRegularFile(const std::string& path, std::string& out, std::string* why, std::size_t limit)
{
    // Unlike ReadToEnd, this never appends to what out held.
    out.clear();
    RegularFile file(path);
    return ReadToEnd(file, out, limit, why);
}

} // namespace lindora
