// The command words both sides of the dictionary wire share: spelled as the
// protocol names them, and recognised only as exactly those bytes.
#include "dictionary/DictionaryProtocol.h"

#include "support/Text.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace lindora {
namespace {

TEST(DictionaryProtocolTest, EveryCommandWordIsItsGbkSpellingAndReadsBack)
{
    const std::pair<CommandWord, const char*> words[] = {
        {CommandWord::ExecuteBatch, "多句执行"},
        {CommandWord::ExecuteParam, "有执行"},
        {CommandWord::Execute, "无执行"},
        {CommandWord::Query, "查询"},
        {CommandWord::ReadField, "读"},
        {CommandWord::ReadFieldBytes, "读字节集"},
        {CommandWord::ReadRecord, "读记录"},
        {CommandWord::ReadAll, "读所有"},
        {CommandWord::CloseRecordSet, "关闭记录集"},
        {CommandWord::Requery, "重新查询"},
        {CommandWord::IsBeforeFirst, "首记录前"},
        {CommandWord::IsAfterLast, "尾记录后"},
        {CommandWord::MoveFirst, "到首记录"},
        {CommandWord::MoveLast, "到尾记录"},
        {CommandWord::MovePrevious, "到前一记录"},
        {CommandWord::MoveNext, "到后一记录"},
    };
    std::set<CommandWord> seen;
    for (const auto& [word, utf8] : words) {
        EXPECT_EQ(std::string(CommandWordBytes(word)), Utf8ToGbk(utf8)) << utf8;
        EXPECT_EQ(ReadCommandWord(Utf8ToGbk(utf8)), word) << utf8;
        seen.insert(word);
    }
    EXPECT_EQ(seen.size(), kCommandWords.size());

    // A prefix, a longer word, the UTF-8 spelling and a word with its line break
    // are no command words.
    for (const std::string& other : {Utf8ToGbk("读字"), Utf8ToGbk("读所有的"), std::string("查询"),
                                     Utf8ToGbk("查询\r\n"), std::string()}) {
        EXPECT_EQ(ReadCommandWord(other), std::nullopt) << other;
    }
}

} // namespace
} // namespace lindora
