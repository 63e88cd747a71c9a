/*
 * Tests the file-listing helpers. MatchesFilePattern matches wildcards without regard to case, one
 * character at a time for UTF-8 and one byte at a time otherwise. ListingOrderLess gives the sort
 * order. EnumerateFiles walks a folder, calls back with the folder (ending in '/') and each
 * matching name, and honors a stop token. IsExistingDirectory accepts folders and links to them.
 */
#include "support/FileEnumeration.h"

#include "testsupport/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace lindora;

namespace {

std::vector<std::string> enumerate(const std::string& directory, const std::string& pattern,
                                   std::stop_token stop = {})
{
    // Joining the two callback arguments gives the full path, because the folder part already ends
    // in '/'.
    std::vector<std::string> seen;
    EnumerateFiles(
        directory, pattern,
        [&](const std::string& dir, const std::string& name) { seen.push_back(dir + name); }, stop);
    return seen;
}

TEST(MatchesFilePattern, Table)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // "*.*" and a trailing ".*" also match names with no dot, while an empty pattern matches
    // nothing.
    const Case cases[] = {
        {"*.*", "a.txt", true},
        {"*.*", "README", true}, // "*.*" is every name
        {"*", "a.b.c", true},
        {"*.txt", "a.txt", true},
        {"*.txt", "A.TXT", true}, // case does not matter
        {"*.txt", "a.txt.bak", false},
        {"*.txt", "atxt", false},
        {"a?c.doc", "abc.doc", true},
        {"a?c.doc", "ac.doc", false},
        {"?.doc", "\xE4\xB8\xAD.doc", true}, // "?" is one character, not one byte
        {"\xE6\x8A\xA5*", "\xE6\x8A\xA5\xE5\x91\x8A.docx", true},
        {"*.txt", "caf\xE9.txt", true}, // a Latin-1 name: its bytes one by one
        {"caf?.txt", "caf\xE9.txt", true},
        {"report.*", "report", true},
        {"*a*b*", "xxaxxbxx", true},
        {"*a*b", "xxaxxbxxc", false},
        {"", "a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesFilePattern(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

TEST(ListingOrder, IgnoresCaseAndBreaksTiesByBytes)
{
    std::vector<std::string> names = {"b.txt", "a.txt", "B.txt", "A.txt", "_x", "10", "9"};
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return ListingOrderLess(a, b); });
    // Case is ignored first, and ties are broken by bytes, so "A.txt" precedes "a.txt". "_x"
    // precedes "A.txt", so letters compare as if lower case. "10" precedes "9" because digits
    // compare as characters, not numbers.
    EXPECT_EQ(names, (std::vector<std::string>{"10", "9", "_x", "A.txt", "a.txt", "B.txt", "b.txt"}));
}

TEST(EnumerateFiles, FilesOfAFolderBeforeItsSubfoldersDepthFirst)
{
    test::TempDir tmp;
    tmp.write("b.txt", "");
    tmp.write("A.txt", "");
    tmp.write("skip.doc", "");
    tmp.write("sub/z.txt", "");
    tmp.write("sub/deeper/y.txt", "");
    tmp.write("Other/x.txt", "");
    tmp.write(".git/hidden.txt", ""); // folders starting with "." are never entered
    tmp.write("sub/.cache/c.txt", "");
    tmp.write(".dotfile.txt", ""); // a file starting with "." is still a file
    const std::string root = tmp.path().string();

    // In each folder, its matching files come first in listing order, then each subfolder in full,
    // in the same order. So "Other" precedes "sub", and sub's z.txt precedes deeper/y.txt.
    // skip.doc fails the pattern, and the dot folders are never entered.
    EXPECT_EQ(
        enumerate(root, "*.txt"),
        (std::vector<std::string>{root + "/.dotfile.txt", root + "/A.txt", root + "/b.txt",
                                  root + "/Other/x.txt", root + "/sub/z.txt", root + "/sub/deeper/y.txt"}));
    // the directory given with its "/" gives the same names
    EXPECT_EQ(enumerate(root + "/", "*.doc"), (std::vector<std::string>{root + "/skip.doc"}));
}

TEST(EnumerateFiles, MissingFolderLinkLoopsAndStop)
{
    test::TempDir tmp;
    // A missing folder or an empty path gives no callbacks and no error.
    EXPECT_TRUE(enumerate(tmp.file("absent"), "*.*").empty());
    EXPECT_TRUE(enumerate("", "*.*").empty());

    tmp.write("a/1.txt", "");
    tmp.write("a/2.txt", "");
    // The link points back at the root, yet each real file is reported only once.
    std::filesystem::create_directory_symlink(tmp.path(), tmp.path() / "a" / "loop");
    const std::string root = tmp.path().string();
    EXPECT_EQ(enumerate(root, "*"), (std::vector<std::string>{root + "/a/1.txt", root + "/a/2.txt"}));

    std::stop_source source;
    std::vector<std::string> seen;
    // The stop is requested inside the first callback, and exactly one name is reported, so the
    // token is checked before each further callback.
    EnumerateFiles(
        root, "*",
        [&](const std::string& dir, const std::string& name) {
            seen.push_back(dir + name);
            source.request_stop();
        },
        source.get_token());
    EXPECT_EQ(seen.size(), 1u);
}

} // namespace

namespace {

TEST(IsExistingDirectory, OnlyDirectoriesAndLinksToThem)
{
    lindora::test::TempDir dir;
    // A non-ASCII folder name checks that such paths work; dir.write creates the folder along with
    // the file.
    const std::string file = dir.write("导出/a.txt", "x");
    std::filesystem::create_directory_symlink(dir.path() / "导出", dir.path() / "link");
    EXPECT_TRUE(IsExistingDirectory(dir.file("导出")));
    // A trailing '/' and a link to a folder are both accepted; a file, a missing name and an empty
    // path are not.
    EXPECT_TRUE(IsExistingDirectory(dir.file("导出/")));
    EXPECT_TRUE(IsExistingDirectory(dir.file("link")));
    EXPECT_FALSE(IsExistingDirectory(file));
    EXPECT_FALSE(IsExistingDirectory(dir.file("missing")));
    EXPECT_FALSE(IsExistingDirectory(""));
}

} // namespace
