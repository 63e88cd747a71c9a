#include "search/SearchRules.h"

#include <gtest/gtest.h>

using namespace lindora;

namespace {

TEST(CountOccurrences, NonOverlappingCaseSensitiveWholeCharacters)
{
    struct Case {
        const char* text;
        const char* keyword;
        std::int64_t count;
    };
    const Case cases[] = {
        {"aaaa", "aa", 2}, // the search goes on behind each match
        {"aaa", "aa", 1},
        {"abcabc", "abc", 2},
        {"Keyword keyword KEYWORD", "keyword", 1},
        {"", "a", 0},
        {"abc", "", 0},
        {"中文中文", "文中", 1},
        {"中文中文", "中文", 2},
        // In GBK 中文 is D6 D0 CE C4 and 形 is D0 CE: a match inside two
        // characters never counts. In UTF-8 it cannot even arise.
        {"中文", "形", 0},
        {"形形色色", "形", 2},
        {"a\r\nb", "\r\n", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CountOccurrences(c.text, c.keyword), c.count) << c.text << " / " << c.keyword;
    }
}

TEST(IsAcceptedDocumentName, ExtensionsAnywhereExactlyAsWritten)
{
    struct Case {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {
        {"a.doc", true},
        {"a.docx", true},
        {"a.txt", true},
        {"a.htm", true},
        {"a.html", true},
        {"A.DOC", true},
        {"A.DOCX", true},
        {"A.TXT", true},
        {"A.HTM", true},
        {"A.HTML", true},
        {"report.document.pdf", true}, // holds ".doc"
        {"notes.txt.bak", true},
        {"a.Doc", false}, // neither lower nor upper case
        {"a.Txt", false},
        {"a.pdf", false},
        {"doc", false},
        {"atxt", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsAcceptedDocumentName(c.name), c.accepted) << c.name;
    }
}

TEST(IsRootDirectory, OnlyTheFileSystemRoot)
{
    EXPECT_TRUE(IsRootDirectory("/"));
    EXPECT_TRUE(IsRootDirectory("//"));
    EXPECT_FALSE(IsRootDirectory(""));
    EXPECT_FALSE(IsRootDirectory("/home"));
    EXPECT_FALSE(IsRootDirectory("/tmp/"));
    EXPECT_FALSE(IsRootDirectory("G:\\"));
}

} // namespace
