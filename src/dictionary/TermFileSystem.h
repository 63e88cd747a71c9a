#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lindora {

// Reads the whole file into bytes. False, with the reason in Chinese, when it cannot
// be read or is larger than maxBytes.
bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes, std::string& error);

// Writes a file so that a failure never destroys what was there: the bytes go to a
// temporary file in the same folder, which commit() flushes to the disk and renames
// over the target. Until then (and whenever a write fails) the target is untouched; a
// writer that is not committed removes its temporary file.
//
// Small and self-contained on purpose; the program's shared writer in support/ does
// the same for other files.
class AtomicFileWriter final {
public:
    explicit AtomicFileWriter(std::string path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // False, with error(), when the temporary file could not be made.
    bool open();
    // Buffers and writes; a failure is kept and reported by commit().
    void write(std::string_view bytes);
    // Flushes, syncs, renames over the target. False with error() on any failure, the
    // target then as it was.
    bool commit();
    const std::string& error() const { return m_error; }

private:
    bool flush();
    void fail(std::string_view what, int number);

    std::string m_path;
    std::string m_temporary;
    std::string m_buffer;
    std::string m_error;
    int m_fd = -1;
};

} // namespace lindora
