/*
 * Tests SingleInstanceGuard. Each guard keeps its locks in the directory given to its constructor.
 * acquire names its lock after the last part of the program's directory, as computed by titleFor.
 * Copies in different places with the same directory name therefore exclude each other, and the
 * lock is freed when the guard is destroyed. A lock directory that others can write to gets no
 * lock file, and acquire still returns true.
 */
#include "core/SingleInstanceGuard.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace lindora {
namespace {

using test::TempDir;

// Lower-case MD5 of the GBK bytes of the fixed fallback text.
constexpr const char* kFallbackTitle = "917b41c1b5ace220c8b4dcacd5857727";

// Trailing slashes are ignored. Paths with no usable last part ("/", "", ".", "..") get the fixed
// fallback title.
TEST(SingleInstanceGuard, TitleIsTheDirectoryName)
{
    const struct {
        const char* dir;
        const char* title;
    } cases[] = {
        {"/opt/apps/lindora", "lindora"},
        {"/opt/apps/tool.v2", "tool.v2"}, // the extension is kept
        {"/opt/apps/lindora/", "lindora"},
        {"/opt/apps/翻译 工具", "翻译 工具"},
        {"relative/dir", "dir"},
        {"/", kFallbackTitle},
        {"", kFallbackTitle},
        {".", kFallbackTitle},
        {"/opt/..", kFallbackTitle},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SingleInstanceGuard::titleFor(c.dir), c.title) << c.dir;
}

TEST(SingleInstanceGuard, SameDirectoryNameExcludesWhereverItLies)
{
    TempDir locks;
    SingleInstanceGuard first(locks.path().string());
    SingleInstanceGuard second(locks.path().string());
    SingleInstanceGuard other(locks.path().string());

    EXPECT_TRUE(first.acquire("/home/a/lindora"));
    // Acquiring again through the guard that already holds the lock succeeds.
    EXPECT_TRUE(first.acquire("/home/a/lindora")); // held already
    // A different path with the same last part "lindora" collides with the first guard's lock.
    EXPECT_FALSE(second.acquire("/srv/b/lindora"));
    EXPECT_TRUE(other.acquire("/home/a/lindora-copy"));
}

TEST(SingleInstanceGuard, LockIsFreedWithTheGuard)
{
    TempDir locks;
    {
        SingleInstanceGuard first(locks.path().string());
        // ASSERT stops here if the first lock fails, because the later check would mean nothing
        // without it.
        ASSERT_TRUE(first.acquire("/x/lindora"));
    }
    SingleInstanceGuard next(locks.path().string());
    EXPECT_TRUE(next.acquire("/y/lindora"));
}

TEST(SingleInstanceGuard, DirectoryOthersCanWriteIsNotUsed)
{
    TempDir locks;
    const std::string shared = locks.file("shared");
    // chmod follows mkdir because the umask may strip bits from the mode mkdir is given.
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    SingleInstanceGuard first(shared);
    SingleInstanceGuard second(shared);
    // The program still starts, without a lock planted where others could
    // interfere.
    EXPECT_TRUE(first.acquire("/x/lindora"));
    // The second acquire also succeeds: no exclusion is enforced in such a directory.
    EXPECT_TRUE(second.acquire("/y/lindora"));
    struct stat info {};
    // No lock file named after the title was created in the shared directory.
    EXPECT_NE(::stat((shared + "/lindora").c_str(), &info), 0);
}

} // namespace
} // namespace lindora
