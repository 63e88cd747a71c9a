#include "support/SeedFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace lindora {
namespace {

std::string reason(const std::string& what, const std::string& path, int code)
{
    return what + " " + path + ": " + std::strerror(code);
}

// Closes the descriptor when the scope ends.
class Descriptor final {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now; false when the close reports a write error.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool copyBytes(int from, int to)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            done += put;
        }
    }
}

} // namespace

SeedResult SeedFileIfMissing(const std::string& seed, const std::string& target, std::string& error)
{
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0) {
        return SeedResult::Existing;
    }
    if (errno != ENOENT) {
        error = reason("cannot look at", target, errno);
        return SeedResult::Failed;
    }

    const Descriptor source(::open(seed.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) {
        error = reason("cannot read the seed", seed, errno);
        return SeedResult::Failed;
    }
    if (::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "the seed " + seed + " is not a file";
        return SeedResult::Failed;
    }

    // The copy is written under a name of its own in the target's folder and
    // linked to the target's name at the end: link() never replaces, so of two processes
    // seeding at once one wins and the other finds the finished file.
    const std::filesystem::path targetPath(target);
    const std::filesystem::path folder = targetPath.has_parent_path() ? targetPath.parent_path() : ".";
    static std::atomic<unsigned> s_copies{0};
    const std::string partial = (folder / ("." + targetPath.filename().string() + ".seed-" +
                                           std::to_string(::getpid()) + "-" + std::to_string(s_copies++)))
                                    .string();
    ::unlink(partial.c_str());
    Descriptor copy(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (copy.get() < 0) {
        error = reason("cannot write in", folder.string(), errno);
        return SeedResult::Failed;
    }
    const bool written = copyBytes(source.get(), copy.get()) && ::fsync(copy.get()) == 0;
    const int writeError = errno;
    if (!copy.close() || !written) {
        ::unlink(partial.c_str());
        error = reason("cannot copy the seed to", partial, written ? errno : writeError);
        return SeedResult::Failed;
    }

    const bool linked = ::link(partial.c_str(), target.c_str()) == 0;
    const int linkError = errno;
    ::unlink(partial.c_str());
    if (!linked && linkError != EEXIST) {
        error = reason("cannot create", target, linkError);
        return SeedResult::Failed;
    }
    // The new name must reach the disk too, or a crash could leave the folder without it.
    const Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) {
        ::fsync(directory.get());
    }
    return linked ? SeedResult::Copied : SeedResult::Existing;
}

} // namespace lindora
