/*
 * Checks SeedFileIfMissing, which copies a seed file to a target path only when nothing exists
 * there. It reports Copied, Existing or Failed, and on failure it fills in a reason that names the
 * path at fault. The tests cover a byte-exact copy of a read-only seed and a copy its owner can
 * write. They also check that an existing target is never overwritten, even when empty, and that a
 * failure leaves no file behind. The last test has several threads race to seed one target.
 */
#include "support/SeedFile.h"

#include "testsupport/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace lindora;
namespace fs = std::filesystem;

namespace {

// Sorted names of everything in a folder, used to show that the folder holds only the target and
// no other file.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SeedFileIfMissing, CopiesTheSeedWhenTheTargetIsMissing)
{
    test::TempDir dir;
    // The bytes cycle through every char value, zeros included, so a copy that stopped at a zero
    // byte or changed any byte would compare unequal.
    std::string seedBytes(300000, '\0');
    for (size_t i = 0; i < seedBytes.size(); ++i) {
        seedBytes[i] = static_cast<char>(i * 7);
    }
    const std::string seed = dir.write("share/terms.sqlite", seedBytes);
    ::chmod(seed.c_str(), 0444);
    fs::create_directory(dir.path() / "state");

    std::string error;
    EXPECT_EQ(SeedFileIfMissing(seed, dir.file("state/terms.sqlite"), error), SeedResult::Copied) << error;
    EXPECT_EQ(dir.read("state/terms.sqlite"), seedBytes);
    // the service that owns the copy writes to it, whatever the seed's mode
    struct stat info {};
    ASSERT_EQ(::stat(dir.file("state/terms.sqlite").c_str(), &info), 0);
    // The copy is readable and writable by its owner even though the seed was set to 0444.
    EXPECT_EQ(info.st_mode & 0600, 0600u);
    // Only the target may remain in the state folder.
    EXPECT_EQ(namesIn(dir.path() / "state"), std::vector<std::string>{"terms.sqlite"});
}

TEST(SeedFileIfMissing, NeverReplacesAnExistingTarget)
{
    test::TempDir dir;
    const std::string seed = dir.write("seed.sqlite", "seed");
    const std::string target = dir.write("state/terms.sqlite", "the team's own terms");
    std::string error;
    EXPECT_EQ(SeedFileIfMissing(seed, target, error), SeedResult::Existing);
    EXPECT_EQ(dir.read("state/terms.sqlite"), "the team's own terms");

    // an empty file is a database SQLite opens as empty: it stays too
    const std::string empty = dir.write("state/empty.sqlite", "");
    EXPECT_EQ(SeedFileIfMissing(seed, empty, error), SeedResult::Existing);
    EXPECT_EQ(dir.read("state/empty.sqlite"), "");
}

TEST(SeedFileIfMissing, FailuresNameTheCauseAndLeaveNothingBehind)
{
    test::TempDir dir;
    const std::string seed = dir.write("seed.sqlite", "seed");
    fs::create_directory(dir.path() / "a folder");
    fs::create_directory(dir.path() / "state");
    struct Case {
        std::string seed;
        std::string target;
        std::string named; // the path the reason must name
    };
    // The three cases are a missing seed, a seed that is a folder, and a target whose folder does
    // not exist. Each reason must contain the path at fault.
    const Case cases[] = {
        {dir.file("missing.sqlite"), dir.file("state/terms.sqlite"), dir.file("missing.sqlite")},
        {dir.file("a folder"), dir.file("state/terms.sqlite"), dir.file("a folder")},
        {seed, dir.file("no such folder/terms.sqlite"), dir.file("no such folder")},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(SeedFileIfMissing(c.seed, c.target, error), SeedResult::Failed)
            << c.seed << " -> " << c.target;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(c.target));
    }
    // The state folder must stay empty after all three failures.
    EXPECT_TRUE(namesIn(dir.path() / "state").empty());
}

TEST(SeedFileIfMissing, ConcurrentSeedersMakeOneCompleteCopy)
{
    test::TempDir dir;
    // An 8 MiB seed makes each copy take long enough that the six seeders are likely to overlap.
    const std::string seedBytes(8 << 20, 'x');
    const std::string seed = dir.write("seed.sqlite", seedBytes);
    fs::create_directory(dir.path() / "state");
    const std::string target = dir.file("state/terms.sqlite");

    constexpr int kSeeders = 6;
    std::vector<SeedResult> results(kSeeders);
    {
        std::vector<std::jthread> seeders;
        for (int i = 0; i < kSeeders; ++i) {
            seeders.emplace_back([&, i] {
                std::string error;
                results[i] = SeedFileIfMissing(seed, target, error);
            });
        }
    }
    // Exactly one seeder copies and the other five report Existing. The target has the seed's full
    // size, and no other file remains beside it.
    EXPECT_EQ(std::count(results.begin(), results.end(), SeedResult::Copied), 1);
    EXPECT_EQ(std::count(results.begin(), results.end(), SeedResult::Existing), kSeeders - 1);
    EXPECT_EQ(fs::file_size(target), seedBytes.size());
    EXPECT_EQ(namesIn(dir.path() / "state"), std::vector<std::string>{"terms.sqlite"});
}

} // namespace
