#pragma once

#include <cstdint>
#include <string>

namespace lindora {

// A regular file opened for reading. Its type is checked before it is opened and
// again on the open descriptor, so a FIFO, a device or a socket under a
// document's name is never opened (opening a FIFO waits for a writer that may
// never come) and a name swapped in between is caught. A link to a regular file
// is read like the file.
class RegularFile final {
public:
    // Opens the file; on failure ok() is false and why() says why in the user's
    // words ("文件不存在", "不是普通文件（管道）" ...).
    explicit RegularFile(const std::string& path);
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&&) = delete;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool ok() const { return m_fd >= 0; }
    const std::string& why() const { return m_why; }
    int fd() const { return m_fd; }
    std::uintmax_t size() const { return m_size; }

    // Reads up to `size` bytes at the current position; the number read, 0 at
    // the end, -1 on an error (why() then says which).
    long long read(char* buffer, std::size_t size);

private:
    int m_fd = -1;
    std::uintmax_t m_size = 0;
    std::string m_why;
};

// Reads at most `limit` bytes from the start of a regular file into out, in a
// buffer of the file's size (never twice that while it grows). False and why
// when the path is no regular file or cannot be read.
bool ReadRegularFile(const std::string& path, std::string& out, std::string* why = nullptr,
                     std::size_t limit = std::string::npos);

// The same from an open file's current position on, appended to what out
// holds, until out holds `limit` bytes.
bool ReadToEnd(RegularFile& file, std::string& out, std::size_t limit = std::string::npos,
               std::string* why = nullptr);

// Why the path's entry cannot be read as a document, from its type: empty for a
// regular file (or a link to one), else "不是普通文件（管道）" and the like.
std::string NotRegularFileReason(unsigned mode);

} // namespace lindora
