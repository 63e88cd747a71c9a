#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lindora::test {

// A fresh private folder under $TMPDIR (else /tmp) for one test, removed with
// everything in it when the object goes.
class TempDir final {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // path() / relative, as a string.
    std::string file(std::string_view relative) const;
    // Writes bytes to path() / relative (creating its folders); returns the full path.
    std::string write(std::string_view relative, std::string_view bytes) const;
    // The bytes of path() / relative; empty when it cannot be read.
    std::string read(std::string_view relative) const;

private:
    std::filesystem::path m_path;
};

} // namespace lindora::test
