#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lindora::storage {

// One row of the terminology table 词汇表. The views are valid during the callback only.
struct TermRow {
    std::int64_t id = 0;       // 编号
    std::string_view word;     // 单词
    std::string_view meaning;  // 词义
    std::string_view language; // 语种
    std::string_view category; // 类别
    std::string_view region;   // 地域
};

enum class TermChange {
    Unchanged,
    Changed, // someone may have written the table since the previous poll
    Failed,  // the store could not be asked (locked, damaged, gone)
};

// The terminology that a service reads and follows: every row at once, and a cheap
// way to learn that the rows may have changed, whoever wrote them.
class TermSource {
public:
    virtual ~TermSource() = default;

    // Every row of one consistent state of the table, in no particular order. False
    // and a one-line reason when the table cannot be read; the rows delivered before
    // the failure then belong to no state and must be dropped.
    virtual bool readTerms(const std::function<void(const TermRow&)>& row, std::string* error) = 0;

    // Whether the table may have changed since the previous call. Cheap enough to ask
    // several times a second; the first call only sets the mark. A reader polls, then
    // reads: a write that lands in between is seen by the read and polled once more,
    // which costs a read and loses nothing.
    virtual TermChange pollChange(std::string* error) = 0;

    // Whether the rows read before a failure may still be served while the source fails.
    // A file that is locked or being replaced is back in a moment with the rows it had; a
    // database server out of reach may be taking writes from other machines meanwhile.
    virtual bool servesStaleTerms() const { return true; }

    // For log lines: what is read, e.g. the file's path.
    virtual std::string describe() const = 0;
};

} // namespace lindora::storage
