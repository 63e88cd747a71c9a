// The text page's folder listing ("目 录"), without widgets.
#include "translate/FolderListing.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

namespace lindora {
namespace {

TEST(ListFolderForTranslationTest, MissingFolderGivesNothingAndLinksToFoldersAreNotFollowed)
{
    test::TempDir dir;
    EXPECT_EQ(ListFolderForTranslation(dir.path() / "missing"), "");
    dir.write("a/file.txt", "x");
    std::filesystem::create_directory_symlink(dir.path() / "a", dir.path() / "a/loop");
    EXPECT_EQ(ListFolderForTranslation(dir.path()), "file.\r\n");
}

// Files before subfolders, each in the order a file manager shows them: case
// does not part "a" from "B", and equal names apart from case keep a fixed order.
TEST(ListFolderForTranslationTest, NamesComeInCaseInsensitiveOrder)
{
    test::TempDir dir;
    for (const char* name : {"b.txt", "B.txt", "a.txt", "C.html", "Sub/z.txt", "another/y.txt"}) {
        dir.write(name, "x");
    }
    EXPECT_EQ(ListFolderForTranslation(dir.path()), "a.\r\nB.\r\nb.\r\nC.\r\ny.\r\nz.\r\n");
}

} // namespace
} // namespace lindora
