#pragma once

#include "core/JobSink.h"
#include "dictionary/DictionarySession.h"
#include "dictionary/DictionaryStatements.h"

#include <optional>
#include <string_view>

namespace lindora {

// What the dictionary page decides without the service, kept apart from its
// widgets: the checks before an exchange with the messages they give, the
// messages of the changes' outcomes, and the captions a connection state shows.

// Each check gives the message the page shows instead of sending anything, or
// nothing when the exchange may go ahead.

// The query box must hold a word: "请输入单词".
std::optional<Message> CheckQueryWord(std::string_view word);
// All five entry fields must be filled: "请输入完整信息" (question icon).
std::optional<Message> CheckAddTerm(const TermFields& fields);
// The five fields, then a current row whose entry is changed: "请选中需要修改的单词"
// (question icon) when the list has none, e.g. after a search emptied it.
std::optional<Message> CheckChangeTerm(const TermFields& fields, bool hasCurrentRow);
// The word field and a current row: "请选中需要删除的单词" (question icon); the other
// four fields are not looked at.
std::optional<Message> CheckDeleteTerm(std::string_view word, bool hasCurrentRow);

enum class TermChange { Add, Change, Delete };
// "添加成功" / "添加失败", "修改成功" / "修改失败", "删除成功" / "删除失败".
Message ChangeOutcomeMessage(TermChange change, bool succeeded);

// The two places a connection state shows: 标签11 on the dictionary page and
// 透明标签2 (beside "服务器状态：") on the home page.
struct ConnectionCaptions {
    std::string_view pageState;
    std::string_view serverState;

    bool operator==(const ConnectionCaptions&) const = default;
};

ConnectionCaptions CaptionsForConnection(bool connected);
// A keep-alive that found the service, or connected again, shows the connected
// captions; one that failed to reconnect the failure captions.
ConnectionCaptions CaptionsForKeepAlive(DictionarySession::KeepAliveOutcome outcome);
// Shown instead of the captions when the keep-alive's exchange faulted.
Message KeepAliveFaultMessage();

} // namespace lindora
