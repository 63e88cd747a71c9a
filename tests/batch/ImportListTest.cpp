// The batch page's import list: which files of a folder it lists, in what order,
// and the list's normal form.
#include "batch/ImportList.h"

#include "testsupport/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace lindora {
namespace {

TEST(ImportListTest, OwnerFilesLeftOutAndEachNameOnce)
{
    test::TempDir dir;
    for (const char* name : {"b.txt", "~$a.docx", "a.docx", "a.doc"})
        dir.write(name, "x");
    EXPECT_EQ(BuildImportList(dir.path().string()), "a.doc\r\na.docx\r\nb.txt");
}

TEST(ImportListTest, PatternsInOrderThenListingOrderWithoutSubfoldersOrOtherKinds)
{
    test::TempDir dir;
    for (const char* name : {"z.doc", "a.txt", "m.htm", "B.html", "c.docx", "UP.DOC", "x.pdf", "noext",
                             "report.doc.bak", "名字 한국어 😀.txt", "sub/s.doc", "deep/er/d.txt"})
        dir.write(name, "x");
    std::filesystem::create_directory(dir.path() / "folder.doc");
    std::filesystem::create_symlink(dir.path() / "deep", dir.path() / "link.txt");
    EXPECT_EQ(BuildImportList(dir.path().string()),
              "UP.DOC\r\nz.doc\r\nc.docx\r\nm.htm\r\nB.html\r\na.txt\r\n名字 한국어 😀.txt");
}

// A name with a line break, or one that is not UTF-8, keeps one line of its own,
// and the line leads back to the name's own bytes.
TEST(ImportListTest, EveryNameKeepsOneLineThatLeadsBackToItsBytes)
{
    const struct {
        const char* name;
        const char* line;
    } cases[] = {
        {"a.txt", "a.txt"},
        {"two\nlines.txt", "two↵lines.txt"},
        {"cr\r\nlf\r.txt", "cr↵lf↵.txt"},
        {"caf\xE9.txt", "caf\xEF\xBF\xBD.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImportListLine(c.name), c.line) << c.name;

    test::TempDir dir;
    for (const char* name : {"caf\xE9.txt", "caf\xE8.txt", "two\nlines.txt"})
        dir.write(name, "x");
    const std::vector<ImportedName> names = ListImportDirectory(dir.path().string());
    EXPECT_EQ(ImportListText(names), "caf\xEF\xBF\xBD.txt\r\ncaf\xEF\xBF\xBD.txt\r\ntwo↵lines.txt");
    ImportNames byLine(names);
    // One line for two names: each in turn, in listing order.
    EXPECT_EQ(byLine.nameFor("caf\xEF\xBF\xBD.txt"), "caf\xE8.txt");
    EXPECT_EQ(byLine.nameFor("caf\xEF\xBF\xBD.txt"), "caf\xE9.txt");
    EXPECT_EQ(byLine.nameFor("two↵lines.txt"), "two\nlines.txt");
    EXPECT_EQ(byLine.nameFor("typed by hand.txt"), "typed by hand.txt");
}

TEST(ImportListTest, MissingFolderGivesAnEmptyList)
{
    test::TempDir dir;
    EXPECT_EQ(BuildImportList((dir.path() / "missing").string()), "");
}

TEST(ImportListTest, NormalFormDropsEmptyLinesOnly)
{
    const struct {
        const char* list;
        const char* normal;
    } cases[] = {
        {"", ""},
        {"a.doc", "a.doc"},
        {"\r\na.doc\r\n", "a.doc"},
        {"\r\n\r\n\r\na.doc\r\n\r\nb.txt\r\n\r\n", "a.doc\r\nb.txt"},
        {"a.doc\nb.txt\rc.htm", "a.doc\r\nb.txt\r\nc.htm"},
        {"a.doc\r\n   \r\nb.txt", "a.doc\r\n   \r\nb.txt"},
        {"\r\n\r\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListNormalForm(c.list), c.normal) << c.list;
}

TEST(ImportListTest, SplitAtLineBreaks)
{
    EXPECT_TRUE(SplitListLines("").empty());
    EXPECT_EQ(SplitListLines("a.doc"), std::vector<std::string>{"a.doc"});
    EXPECT_EQ(SplitListLines("a.doc\r\n\r\nb c.txt"), (std::vector<std::string>{"a.doc", "", "b c.txt"}));
}

} // namespace
} // namespace lindora
