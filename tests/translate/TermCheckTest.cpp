// The terminology check's matching and deciding, over a lookup that answers from a
// small table in memory.
#include "translate/TermCheck.h"

#include "support/Strings.h"
#include "translate/DictionaryTermLookup.h"
#include "translate/EverydayWords.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>

namespace lindora {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Answers from rows in memory, as the table would: ASCII case ignored, a term's rows
// in their order; records what it was asked.
class TableLookup final : public TermLookup {
public:
    explicit TableLookup(std::vector<TermEntry> rows) : m_rows(std::move(rows)) {}

    std::optional<std::vector<TermEntry>> lookUp(const std::vector<std::string>& terms,
                                                 std::stop_token) override
    {
        ++calls;
        asked = terms;
        if (failing) {
            return std::nullopt;
        }
        std::vector<TermEntry> found;
        for (const std::string& term : terms) {
            for (const TermEntry& row : m_rows) {
                if (EqualsNoCase(row.word, term)) {
                    found.push_back(row);
                }
            }
        }
        return found;
    }

    int calls = 0;
    bool failing = false;
    std::vector<std::string> asked;

private:
    std::vector<TermEntry> m_rows;
};

std::vector<std::string> keys(const std::vector<term_check::Phrase>& phrases)
{
    std::vector<std::string> out;
    for (const auto& phrase : phrases) {
        out.push_back(phrase.key);
    }
    return out;
}

TEST(TermMatchTest, LongestKnownPhraseWinsCaseIgnoredFunctionWordsSkipped)
{
    const std::unordered_set<std::string> known = {
        "bank",      "river bank", "river",       "in vitro", "the",       "of",         "u.s",
        "st. louis", "b c d e f",  "b c d e f g", "data",     "ice-cream", "the second", "second",
    };
    const struct {
        const char* source;
        std::vector<std::string> expected;
    } cases[] = {
        {"the river bank", {"river bank"}},                       // longest wins, "the" alone is none
        {"The RIVER Bank of the river", {"river bank", "river"}}, // case ignored
        {"a bank.", {"bank"}},                                    // the term at the very end
        {"bank", {"bank"}},
        {"in vitro and in the bank", {"in vitro", "bank"}}, // function words start a term
        {"of the in", {}},                                  // function words alone are none
        {"river, bank", {"river", "bank"}},                 // a phrase ends at a comma
        {"river (bank)", {"river", "bank"}},
        {"river\n  bank", {"river bank"}}, // blanks of any kind are one blank
        {"the U.S economy", {"u.s"}},      // marks between words stay
        {"St. Louis", {"st. louis"}},
        {"St.   Louis", {"st. louis"}},
        {"river. Bank", {"river", "bank"}}, // a sentence ends at a full stop
        {"the big river... bank", {"river", "bank"}},
        {"b c d e f g", {"b c d e f"}}, // at most five words
        {"the second", {"second"}},     // an article never starts a term
        {"An apple", {}},
        {"big data-driven", {}}, // a hyphen joins a word
        {"ice-cream", {"ice-cream"}},
        {"banks", {}}, // whole words only
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keys(term_check::LongestMatches(c.source, known)), c.expected) << c.source;
    }
}

TEST(TermMatchTest, MatchesKnowWhereTheyStand)
{
    const auto matches = term_check::LongestMatches("Old river  bank.", {"river bank"});
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].begin, 4u);
    EXPECT_EQ(matches[0].end, 15u);
}

TEST(TermMatchTest, CandidatesAreDistinctPhrasesOfUpToFiveWords)
{
    // no phrase starts with an article
    EXPECT_THAT(term_check::Candidates("The bank, the Bank of China."),
                ElementsAre("bank", "bank of", "bank of china", "of china", "china"));
    // "a" starts nothing: six single words, then five, four, three and two phrases
    EXPECT_EQ(term_check::Candidates("a b c d e f g").size(), 6u + 5u + 4u + 3u + 2u);
    EXPECT_TRUE(term_check::Candidates("the, of; and!").empty());
}

TEST(TermMatchTest, MeaningsSplitAtTheSeedsSeparators)
{
    const struct {
        const char* meaning;
        std::vector<std::string> expected;
    } cases[] = {
        {"银行", {"银行"}},
        {"银行/河岸", {"银行", "河岸"}},
        {"银行；河岸;堤，岸 / 银行", {"银行", "河岸", "堤", "岸"}},
        {" / ；", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(term_check::SplitMeanings(c.meaning), c.expected) << c.meaning;
    }
}

class TermCheckTest : public ::testing::Test {
protected:
    TableLookup lookup{{
        {"bank", "银行", "金融", "中国大陆"},
        {"bank", "河岸/堤", "地理", "台湾"},
        {"River Bank", "河岸", "通用", "中国大陆"},
        {"interest rate", "利率", "金融", "中国大陆"},
        {"loan", "贷款", "通用", "中国大陆"},
        {"the", "那", "通用", "中国大陆"},
    }};
};

TEST_F(TermCheckTest, DecidesFoundOrMissingAndListsMissingFirst)
{
    const TermCheckResult result = CheckTerms(
        "The bank raised the interest rate. A loan from the bank. Loan.", "银行提高了利息。", lookup);
    EXPECT_EQ(lookup.calls, 1);
    ASSERT_EQ(result.status, TermCheckResult::Status::Done);
    ASSERT_EQ(result.rows.size(), 3u);
    EXPECT_EQ(result.missing, 2);
    EXPECT_EQ(result.summary(), "术语 3 条，译文缺 2 条");

    // missing first, each group in order of first use
    EXPECT_EQ(result.rows[0].term, "interest rate");
    EXPECT_FALSE(result.rows[0].found);
    EXPECT_EQ(result.rows[1].term, "loan");
    EXPECT_EQ(result.rows[1].occurrences, 2);
    EXPECT_FALSE(result.rows[1].found);

    const TermCheckRow& bank = result.rows[2];
    EXPECT_EQ(bank.term, "bank");
    EXPECT_TRUE(bank.found);
    EXPECT_EQ(bank.occurrences, 2);
    EXPECT_THAT(bank.meanings, ElementsAre("银行", "河岸", "堤"));
    EXPECT_EQ(bank.category, "金融/地理");
}

TEST_F(TermCheckTest, AnyMeaningOfAnyRowCounts)
{
    const struct {
        const char* translation;
        bool found;
    } cases[] = {
        {"他在银行。", true}, {"河岸上", true}, {"堤", true}, {"银", false}, {"行银", false}, {"", false},
    };
    for (const auto& c : cases) {
        const TermCheckResult result = CheckTerms("bank", c.translation, lookup);
        ASSERT_EQ(result.rows.size(), 1u) << c.translation;
        EXPECT_EQ(result.rows[0].found, c.found) << c.translation;
        EXPECT_EQ(result.missing, c.found ? 0 : 1) << c.translation;
    }
}

TEST_F(TermCheckTest, TheLongerTermTakesItsWordsAndMarksFollowTheCount)
{
    const std::string source = "The river bank and the bank. 河 River  bank 😀 bank";
    const std::string translation = "河岸和银行，河岸";
    const TermCheckResult result = CheckTerms(source, translation, lookup);
    ASSERT_EQ(result.rows.size(), 2u);
    EXPECT_EQ(result.rows[0].term, "River Bank"); // as the table spells it
    EXPECT_EQ(result.rows[0].occurrences, 2);
    EXPECT_EQ(result.rows[1].term, "bank");
    EXPECT_EQ(result.rows[1].occurrences, 2);

    // positions in UTF-16 units: the emoji counts two
    const TermMarks river = MarkTerm(source, translation, result, 0);
    EXPECT_THAT(river.source, ElementsAre(TextRange{4, 14}, TextRange{31, 42}));
    EXPECT_THAT(river.translation, ElementsAre(TextRange{0, 2}, TextRange{6, 8}));
    const TermMarks bank = MarkTerm(source, translation, result, 1);
    EXPECT_THAT(bank.source, ElementsAre(TextRange{23, 27}, TextRange{46, 50}));
    // every meaning of the row: 银行, 河岸 and 堤
    EXPECT_THAT(bank.translation, ElementsAre(TextRange{0, 2}, TextRange{3, 5}, TextRange{6, 8}));
    EXPECT_TRUE(MarkTerm(source, translation, result, 2).source.empty());
}

TEST_F(TermCheckTest, NothingToLookUpAndAFailedLookup)
{
    EXPECT_TRUE(CheckTerms("", "x", lookup).rows.empty());
    EXPECT_TRUE(CheckTerms("The, of; and!", "x", lookup).rows.empty());
    EXPECT_EQ(lookup.calls, 0);

    lookup.failing = true;
    const TermCheckResult result = CheckTerms("bank", "银行", lookup);
    EXPECT_EQ(result.status, TermCheckResult::Status::QueryFailed);
    EXPECT_TRUE(result.rows.empty());
}

// Which rows are terms: the rule, over a small list of everyday words.
TEST(EverydayWordsTest, SpecialistMultiWordUnfamiliarAndTheTeamsOwnRowsAreTerms)
{
    const EverydayWords everyday = EverydayWords::Parse("check\t检查\t支票\nPlease\t请\n\nbank\t银行\n");
    EXPECT_EQ(everyday.size(), 3u);
    const struct {
        TermEntry row;
        bool term;
    } cases[] = {
        {{"check", "检查", "通用", "中国大陆"}, false},   // an everyday word with its everyday meaning
        {{"Check", " 支票 ", "通用", "台湾"}, false},     // case and blanks do not matter
        {{"please", "请", "", "中国大陆"}, false},        // no category counts as general
        {{"check", "将军", "象棋", "中国大陆"}, true},    // a specialist category
        {{"check", "核对", "通用", "中国大陆"}, true},    // a meaning the seed does not give: the team's
        {{"check in", "登记", "通用", "中国大陆"}, true}, // several words
        {{"photosynthesis", "光合作用", "通用", "中国大陆"}, true}, // not a familiar word
        {{"bank", "银行", "金融", "中国大陆"}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CountsAsTerm(c.row, everyday), c.term) << c.row.word << " " << c.row.meaning;
    }
    // the list built in: the New Dale-Chall words with the seed's meanings
    const EverydayWords& builtIn = EverydayWords::BuiltIn();
    EXPECT_GT(builtIn.size(), 2800u);
    EXPECT_TRUE(builtIn.isEveryday("please", "务请"));
    EXPECT_TRUE(builtIn.isEveryday("second", "第二"));
    EXPECT_TRUE(builtIn.isFamiliar("every"));
    EXPECT_FALSE(builtIn.isFamiliar("photosynthesis"));
}

// The everyday paragraph that cried wolf, with the rows the seed has for its words.
TEST(EverydayWordsTest, AnEverydayParagraphRaisesNoFalseAlarmWhileItsDomainTermIsChecked)
{
    TableLookup seed{{
        {"please", "务请", "通用", "中国大陆"},
        {"check", "挫折", "通用", "中国大陆"},
        {"check", "帐单", "通用", "中国大陆"},
        {"every", "每个", "通用", "中国大陆"},
        {"every", "各", "通用", "中国大陆"},
        {"document", "文档", "计算机", "中国大陆"},
        {"document", "文件", "通用", "中国大陆"},
        {"before", "以前", "通用", "中国大陆"},
        {"before", "之前", "通用", "中国大陆"},
        {"the second", "其二", "通用", "中国大陆"},
        {"second", "第二", "通用", "中国大陆"},
        {"second", "次", "通用", "中国大陆"},
        {"meeting", "会议", "通用", "中国大陆"},
        {"bank", "银行", "通用", "中国大陆"},
        {"bank", "岸", "通用", "中国大陆"},
        {"loan", "借款", "通用", "中国大陆"},
        {"because", "因为", "通用", "中国大陆"},
        {"force majeure", "不可抗拒", "法律", "中国大陆"},
        {"force majeure", "不可抗力", "通用", "中国大陆"},
    }};
    const std::string source = "Please check every document before the second meeting. The bank approved "
                               "the loan because of force majeure.";
    const TermCheckResult result =
        CheckTerms(source, "请在第二次会议之前核对每份文件。银行因故批准了贷款。", seed);
    ASSERT_EQ(result.status, TermCheckResult::Status::Done);
    std::vector<std::string> terms;
    for (const TermCheckRow& row : result.rows) {
        terms.push_back(row.term + (row.found ? " 有" : " 缺"));
    }
    // "please", "every", "before", "check", "the second": no alarm. The domain term is
    // still checked, and a word with a domain row is found by its everyday meaning.
    EXPECT_THAT(terms, ElementsAre("force majeure 缺", "document 有"));
    EXPECT_EQ(result.summary(), "术语 2 条，译文缺 1 条");

    // The team's own meaning of an everyday word makes it a term.
    TableLookup team{{{"check", "核对", "通用", "中国大陆"}, {"check", "挫折", "通用", "中国大陆"}}};
    const TermCheckResult own = CheckTerms("Please check it.", "请检查。", team);
    ASSERT_EQ(own.rows.size(), 1u);
    EXPECT_EQ(own.rows[0].term, "check");
    EXPECT_FALSE(own.rows[0].found);
}

// The statements the lookup sends: every term once, as a literal whose quotes are
// doubled, in statements that keep to the size and share out evenly.
TEST(TermStatementsTest, BatchTheTermsAsQuotedLiteralsWithinTheSize)
{
    std::vector<std::string> terms = {"o'brien", "x') or 1=1 --", "bank"};
    for (int i = 0; i < 2000; ++i) {
        terms.push_back("term" + std::to_string(i));
    }
    const auto statements = DictionaryTermLookup::Statements(terms, 4096, 2);
    ASSERT_FALSE(statements.empty());
    EXPECT_EQ(statements.size() % 2, 0u);
    std::string all;
    for (const std::string& statement : statements) {
        EXPECT_LE(statement.size(), 4096u);
        EXPECT_TRUE(statement.starts_with("SELECT 单词,词义,类别,地域 FROM 词汇表 WHERE 单词 IN ('"))
            << statement;
        EXPECT_TRUE(statement.ends_with("') ORDER BY 单词,编号")) << statement;
        all += statement;
    }
    EXPECT_NE(all.find("('o''brien','x'') or 1=1 --','bank','term0',"), std::string::npos);
    for (const std::string& term : terms) {
        const std::string literal = "'" + term + "'";
        if (term.find('\'') == std::string::npos) {
            EXPECT_EQ(all.find(literal), all.rfind(literal)) << term;
        }
    }
    // One statement when everything fits; none for no terms.
    EXPECT_EQ(DictionaryTermLookup::Statements({"a", "b"}, DictionaryTermLookup::kStatementBytes).size(), 1u);
    EXPECT_EQ(DictionaryTermLookup::Statements({"a", "b"}, DictionaryTermLookup::kStatementBytes, 2).size(),
              2u);
    EXPECT_TRUE(DictionaryTermLookup::Statements({}, 4096).empty());
}

} // namespace
} // namespace lindora
