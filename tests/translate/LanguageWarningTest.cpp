// The text page's language warning test, without widgets.
#include "translate/LanguageWarning.h"

#include "support/Text.h"

#include <gtest/gtest.h>
#include <string>

namespace lindora {
namespace {

// One table row: a label printed on failure, UTF-8 input converted to UTF-16 before the check, and
// the expected verdict.
struct LanguageCase {
    const char* name;
    std::string text; // UTF-8
    bool nonEnglish;
};

TEST(LooksNonEnglishTest, FirstTwoHundredGbkBytesDecide)
{
    // Exactly the 200 bytes the check reads, so a character appended after it is never seen.
    const std::string english200(200, 'a');
    // Worked limits: 199 'a's plus a two-byte GBK character still counts its cut first byte, and
    // 99 + 2 (full-width Ａ) + 99 = 200 bytes leaves é outside the window.
    const LanguageCase cases[] = {
        {"plain English", "Good day.\r\nSee you.", false},
        {"Chinese", "这是中文。", true},
        {"typographic quote", "He said \xE2\x80\x9Chello\xE2\x80\x9D.", true},
        {"full-width letters, digits and space", "ＡＢＣ　１２３！", false},
        {"non-English after 200 bytes", english200 + "中", false},
        {"non-English at byte 199 (cut character counts)", std::string(199, 'a') + "中", true},
        {"full-width forms count two bytes", std::string(99, 'a') + "Ａ" + std::string(99, 'b') + "é", false},
        {"DEL", "abc\x7F", true},
        {"Korean (outside GBK)", "안녕하세요", true},
        {"emoji", "ok \xF0\x9F\x98\x80", true},
        {"empty", "", false},
        {"question mark first", "?why", false},
    };
    // The streamed label names the failing row.
    for (const LanguageCase& c : cases) {
        EXPECT_EQ(LooksNonEnglish(Utf8ToUtf16(c.text)), c.nonEnglish) << c.name;
    }
}

} // namespace
} // namespace lindora
