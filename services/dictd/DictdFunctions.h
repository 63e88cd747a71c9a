#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace lindora {

// The SQL functions a client statement may call, and replacements for the built-in ones
// whose single call can outrun the statement's time limit: SQLite asks its progress
// handler only between virtual machine instructions, so one call of the built-in
// instr(), replace() or trim() over megabyte values (quadratic), LIKE or GLOB with a long
// pattern over a long value, or printf('%.*c', 2147483647, 'x') (a loop of two billion
// steps) runs to its end whatever the deadline. The replacements give the built-ins'
// results:
//   - instr() and replace() search in linear time;
//   - like() and glob() use SQLite's own matcher where the pattern's length times the
//     value's stays small, else a copy of its algorithm that asks the watch as it goes;
//   - trim(), ltrim() and rtrim() ask the watch as they go;
//   - printf() and format() refuse a call whose widths and precisions add up to more
//     than twice the value limit ("string or blob too big": no such result could be
//     kept), and hand every other call to the built-in on a private connection.
// The watch is asked now and then during a long call; false ends the call with an
// error, and with it the statement. One object per connection, used on its thread.
class DictdFunctions final {
public:
    using Watch = std::function<bool()>;

    explicit DictdFunctions(Watch watch) : m_watch(std::move(watch)) {}
    ~DictdFunctions();
    DictdFunctions(const DictdFunctions&) = delete;
    DictdFunctions& operator=(const DictdFunctions&) = delete;

    // Registers the replacements on the connection.
    bool install(sqlite3* db, int maxValueBytes);

    // True for the functions a client statement may call (any letter case): the core
    // scalar, aggregate, window, date and math functions whose cost is at most linear in
    // their arguments, and the replacements above. Refused are, among others, the JSON
    // functions (json_patch is quadratic), full-text and R-tree helpers,
    // load_extension() and sqlite_log().
    static bool isAllowed(const char* name);

    // The LIKE (ASCII case ignored; escape 0 for none) and GLOB matchers as SQLite has
    // them, asking the watch as they go; both texts end at their first NUL byte.
    enum class Match { Yes, No, Ended };
    static Match like(const unsigned char* pattern, const unsigned char* text, std::uint32_t escape,
                      const Watch& watch);
    static Match glob(const unsigned char* pattern, const unsigned char* text, const Watch& watch);

    // The sum of the widths and precisions of a printf() format, reading its arguments
    // as SQLite does (a "*" takes the next one as a number); saturates instead of
    // wrapping, so a huge number is never taken for a small one.
    static std::int64_t printfWork(const char* format, const std::vector<std::int64_t>& arguments);

    bool keepGoing() const { return !m_watch || m_watch(); }
    int maxValueBytes() const { return m_maxValueBytes; }
    sqlite3_stmt* printfStatement(int arguments);

private:
    Watch m_watch;
    int m_maxValueBytes = 0;
    sqlite3* m_printf = nullptr; // private connection whose built-in printf() formats
    std::map<int, sqlite3_stmt*> m_printfStatements;
};

} // namespace lindora
