/*
 * Creates a uniquely named folder with mkdtemp on construction, hands out paths inside it, writes
 * and reads whole files there in binary, and deletes the whole tree on destruction while ignoring
 * any error from that removal.
 */
#include "testsupport/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace lindora::test {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // A TMPDIR that is unset, empty or relative falls back to /tmp.
    std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/lindora-test-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so it gets a writable, NUL-terminated copy of
    // the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = buffer.data();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when the tree is already gone or
    // cannot be removed.
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::file(std::string_view relative) const
{
    return (m_path / relative).string();
}

std::string TempDir::write(std::string_view relative, std::string_view bytes) const
{
    const std::filesystem::path target = m_path / relative;
    // Makes any missing intermediate folders so nested names such as "a/file.txt" work; this
    // overload throws on failure.
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file that failed to open also lands here, because writing to an unopened stream sets its
    // failbit.
    if (!out)
        throw std::runtime_error("cannot write " + target.string());
    return target.string();
}

std::string TempDir::read(std::string_view relative) const
{
    std::ifstream in(m_path / relative, std::ios::binary);
    std::stringstream buffer;
    // A file that cannot be opened gives no characters, so the result is empty.
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace lindora::test
