/*
 * Builds, without contacting the service, what the dictionary page shows around an exchange. The
 * checks return a message to show instead of sending, or nothing. The outcome function picks the
 * success or failure text for each kind of change, and the connection functions pick the pair of
 * captions. plain and question differ only in the icon; both have an empty title and a single Ok
 * button.
 */
#include "dictionary/DictionaryChecks.h"

namespace lindora {

namespace {

Message plain(const char* text)
{
    return Message{text, "", MessageButtons::Ok, MessageIcon::None};
}

Message question(const char* text)
{
    return Message{text, "", MessageButtons::Ok, MessageIcon::Question};
}

} // namespace

std::optional<Message> CheckQueryWord(std::string_view word)
{
    if (word.empty()) {
        return plain("请输入单词");
    }
    return std::nullopt;
}

std::optional<Message> CheckAddTerm(const TermFields& fields)
{
    // Walks the five fields in a fixed order and stops at the first empty one, so one message is
    // shown however many fields are blank.
    for (const std::string* field :
         {&fields.word, &fields.meaning, &fields.language, &fields.category, &fields.region}) {
        if (field->empty()) {
            return question("请输入完整信息");
        }
    }
    return std::nullopt;
}

std::optional<Message> CheckChangeTerm(const TermFields& fields, bool hasCurrentRow)
{
    // The completeness check runs first, so an incomplete form is reported even when no row is
    // current.
    if (auto incomplete = CheckAddTerm(fields)) {
        return incomplete;
    }
    if (!hasCurrentRow) {
        return question("请选中需要修改的单词");
    }
    return std::nullopt;
}

std::optional<Message> CheckDeleteTerm(std::string_view word, bool hasCurrentRow)
{
    if (word.empty() || !hasCurrentRow) {
        return question("请选中需要删除的单词");
    }
    return std::nullopt;
}

Message ChangeOutcomeMessage(TermChange change, bool succeeded)
{
    switch (change) {
    case TermChange::Add:
        return plain(succeeded ? "添加成功" : "添加失败");
    case TermChange::Change:
        return plain(succeeded ? "修改成功" : "修改失败");
    case TermChange::Delete:
        // Delete breaks out to the final return, which also answers any value outside the three
        // enumerators.
        break;
    }
    return plain(succeeded ? "删除成功" : "删除失败");
}

ConnectionCaptions CaptionsForConnection(bool connected)
{
    if (connected) {
        return {"连接成功，默认显示44万专业词汇中100条", "连接成功"};
    }
    return {"词库连接失败", "连接失败"};
}

ConnectionCaptions CaptionsForKeepAlive(DictionarySession::KeepAliveOutcome outcome)
{
    // Any outcome other than Failed counts as connected.
    return CaptionsForConnection(outcome != DictionarySession::KeepAliveOutcome::Failed);
}

Message KeepAliveFaultMessage()
{
    return plain("错误:时钟错误");
}

} // namespace lindora
