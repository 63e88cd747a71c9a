#pragma once

#include <string>
#include <string_view>

namespace lindora {

// The one way this program writes a file: whole or not at all. The bytes go to a
// temporary file with a short name (".lnd-" and six characters, so a target name
// near the file system's limit still fits) in the target's folder; commit() flushes
// it to disk (fsync) and renames it over the target. Until then, and whenever
// something fails (a full disk, a missing right, a target that is a folder), the
// previous file stays exactly as it was and the temporary is removed; why() then
// says what went wrong, in the user's words.
//
// A target that exists keeps its permissions; a new one gets the usual ones
// (0666 less the umask). A link is followed: the file it names is replaced, the
// link stays.
class AtomicFile final {
public:
    explicit AtomicFile(const std::string& path);
    // Removes the temporary of a file that was not committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // False once anything has failed.
    bool ok() const { return m_fd >= 0 && m_why.empty(); }
    // Appends bytes; false (and nothing more is written) on failure.
    bool write(std::string_view bytes);
    // Makes the written bytes the target's whole content; false, with the
    // previous file untouched, on failure.
    bool commit();

    const std::string& why() const { return m_why; }
    // The errno value of the failure, 0 when none.
    int error() const { return m_error; }

private:
    void fail(int error, std::string why = {});
    void discard();

    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    int m_error = 0;
    std::string m_why;
    bool m_committed = false;
};

// Writes bytes as the whole content of the file (see AtomicFile). False, and why,
// on failure; the previous file is then as it was.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* why = nullptr);

// Copies a regular file to target (see AtomicFile), replacing a file of that
// name; the source is read as RegularFile reads it, so a FIFO or a device is
// never opened. False, and why, on failure.
bool CopyFileAtomically(const std::string& source, const std::string& target, std::string* why = nullptr);

} // namespace lindora
