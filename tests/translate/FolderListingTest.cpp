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

} // namespace
} // namespace lindora
