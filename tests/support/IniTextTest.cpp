/*
 * Checks ParseIni on mixed input. Each entry comes out in input order with its section, trimmed
 * key and value, and 1-based line number. Lines that are none of entry, section header, comment or
 * blank are listed by number in malformedLines.
 */
#include "support/IniText.h"

#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

using namespace lindora;

namespace {

// Flattens each IniEntry into a tuple, so a whole parse can be compared with one EXPECT_EQ and a
// failure prints every field.
std::vector<std::tuple<std::string, std::string, std::string, int>> entries(const IniText& ini)
{
    std::vector<std::tuple<std::string, std::string, std::string, int>> out;
    for (const IniEntry& e : ini.entries)
        out.emplace_back(e.section, e.key, e.value, e.line);
    return out;
}

// Sections, entries, comments and the lines that are none of them, with their numbers.
TEST(ParseIni, ReadsEntriesInOrderAndNumbersMalformedLines)
{
    const IniText ini = ParseIni("\xEF\xBB\xBF"
                                 "top = 1\r\n"               // 1: before any section
                                 "; comment = no\n"          // 2
                                 "  [ server ]  \n"          // 3
                                 "address=127.0.0.1\n"       // 4
                                 "password = a=b;c#d \n"     // 5: everything after the first "="
                                 "\n"                        // 6
                                 "[broken\n"                 // 7
                                 "no equals sign\n"          // 8
                                 "= no key\n"                // 9
                                 "[ ]\n"                     // 10: a section without a name
                                 "# port = 1\n"              // 11
                                 "empty =\n"                 // 12
                                 "[打开方式]\n"              // 13
                                 "路径 = /usr/bin/程序 名"); // 14: no line break at the end
    using E = std::tuple<std::string, std::string, std::string, int>;
    EXPECT_EQ(entries(ini), (std::vector<E>{{"", "top", "1", 1},
                                            {"server", "address", "127.0.0.1", 4},
                                            {"server", "password", "a=b;c#d", 5},
                                            {"server", "empty", "", 12},
                                            {"打开方式", "路径", "/usr/bin/程序 名", 14}}));
    EXPECT_EQ(ini.malformedLines, (std::vector<int>{7, 8, 9, 10}));
}

TEST(ParseIni, EmptyTextHasNothing)
{
    // Empty text, the leading bytes alone, blank lines, or a lone comment must each give neither
    // entries nor malformed lines.
    for (const char* text : {"", "\xEF\xBB\xBF", "\n\n", "; only a comment\n"}) {
        const IniText ini = ParseIni(text);
        EXPECT_TRUE(ini.entries.empty()) << text;
        EXPECT_TRUE(ini.malformedLines.empty()) << text;
    }
}

} // namespace
