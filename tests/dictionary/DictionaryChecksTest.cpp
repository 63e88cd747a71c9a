// The dictionary page's decisions without a display: the checks before an
// exchange, the outcome messages and the connection captions.
#include "dictionary/DictionaryChecks.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace lindora {
namespace {

using Outcome = DictionarySession::KeepAliveOutcome;

// "" for no message, else the text, with "?" in front when it has the question icon.
std::string shown(const std::optional<Message>& message)
{
    if (!message) {
        return "";
    }
    // Folding the icon into the string lets each table entry check icon and text in one
    // comparison.
    return (message->icon == MessageIcon::Question ? "?" : "") + message->text;
}

// Every field is filled; the tests blank one field at a time from this copy.
const TermFields kComplete{"bank", "银行", "英语", "金融", "中国大陆"};

// Takes a pointer to a string member so one helper can blank any of the five fields; kComplete
// stays whole because fields is a copy.
TermFields without(std::string TermFields::*field)
{
    TermFields fields = kComplete;
    fields.*field = "";
    return fields;
}

TEST(DictionaryChecksTest, QueryNeedsAWord)
{
    EXPECT_EQ(shown(CheckQueryWord("")), "请输入单词");
    EXPECT_EQ(shown(CheckQueryWord("bank")), "");
    EXPECT_EQ(shown(CheckQueryWord(" ")), "") << "a blank is a word to look up";
}

TEST(DictionaryChecksTest, AddAndChangeNeedEveryFieldChangeAlsoACurrentRow)
{
    // Each row gives one input and the expected result of both CheckAddTerm and CheckChangeTerm,
    // which share the completeness rule; only the change result depends on hasCurrentRow.
    const struct {
        const char* name;
        TermFields fields;
        bool hasCurrentRow;
        const char* add;
        const char* change;
    } cases[] = {
        {"complete, row", kComplete, true, "", ""},
        {"complete, no row", kComplete, false, "", "?请选中需要修改的单词"},
        {"no word", without(&TermFields::word), true, "?请输入完整信息", "?请输入完整信息"},
        {"no meaning", without(&TermFields::meaning), true, "?请输入完整信息", "?请输入完整信息"},
        {"no language", without(&TermFields::language), true, "?请输入完整信息", "?请输入完整信息"},
        {"no category", without(&TermFields::category), true, "?请输入完整信息", "?请输入完整信息"},
        {"no region", without(&TermFields::region), true, "?请输入完整信息", "?请输入完整信息"},
        // the fields are checked before the row
        {"no region, no row", without(&TermFields::region), false, "?请输入完整信息", "?请输入完整信息"},
        {"nothing at all", TermFields{}, false, "?请输入完整信息", "?请输入完整信息"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(CheckAddTerm(c.fields)), c.add) << c.name;
        EXPECT_EQ(shown(CheckChangeTerm(c.fields, c.hasCurrentRow)), c.change) << c.name;
    }
}

TEST(DictionaryChecksTest, DeleteNeedsTheWordAndACurrentRowOnly)
{
    // CheckDeleteTerm takes only the word and the row flag, and both kinds of lack give the same
    // message, so an empty word with a row present is refused like a missing row.
    const struct {
        const char* word;
        bool hasCurrentRow;
        const char* expected;
    } cases[] = {
        {"bank", true, ""},
        {"bank", false, "?请选中需要删除的单词"},
        {"", true, "?请选中需要删除的单词"},
        {"", false, "?请选中需要删除的单词"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(CheckDeleteTerm(c.word, c.hasCurrentRow)), c.expected)
            << "'" << c.word << "' row " << c.hasCurrentRow;
    }
}

TEST(DictionaryChecksTest, OutcomeMessagesArePlainBoxes)
{
    const struct {
        TermChange change;
        bool ok;
        const char* expected;
    } cases[] = {
        {TermChange::Add, true, "添加成功"},    {TermChange::Add, false, "添加失败"},
        {TermChange::Change, true, "修改成功"}, {TermChange::Change, false, "修改失败"},
        {TermChange::Delete, true, "删除成功"}, {TermChange::Delete, false, "删除失败"},
    };
    for (const auto& c : cases) {
        // Every outcome, success or failure, must have an empty title, only an Ok button and no
        // question icon, which shown() reveals as a missing "?".
        const Message message = ChangeOutcomeMessage(c.change, c.ok);
        EXPECT_EQ(shown(message), c.expected);
        EXPECT_EQ(message.title, "");
        EXPECT_EQ(message.buttons, MessageButtons::Ok);
    }
    // The keep-alive fault message is checked the same way and also carries no question icon.
    EXPECT_EQ(shown(KeepAliveFaultMessage()), "错误:时钟错误");
}

TEST(DictionaryChecksTest, ConnectionAndKeepAliveCaptions)
{
    const ConnectionCaptions connected{"连接成功，默认显示44万专业词汇中100条", "连接成功"};
    const ConnectionCaptions failed{"词库连接失败", "连接失败"};
    EXPECT_EQ(CaptionsForConnection(true), connected);
    EXPECT_EQ(CaptionsForConnection(false), failed);
    // The keep-alive reuses the connection captions: Alive and Reconnected both give the connected
    // pair and Failed gives the failed pair.
    const std::pair<Outcome, ConnectionCaptions> cases[] = {
        {Outcome::Alive, connected},
        {Outcome::Reconnected, connected},
        {Outcome::Failed, failed},
    };
    for (const auto& [outcome, captions] : cases) {
        // The cast makes a failure name the outcome by its numeric value.
        EXPECT_EQ(CaptionsForKeepAlive(outcome), captions) << static_cast<int>(outcome);
    }
}

} // namespace
} // namespace lindora
