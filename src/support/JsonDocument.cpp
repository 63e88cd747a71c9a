/*
 * Parses lenient JSON into a tree of Value nodes owned by JsonDocument, looks values up by paths
 * such as "items[2].name", sets top-level text members, and writes the tree back as compact JSON.
 * Parser walks the text recursively with one position. It accepts single-quoted strings, a comma
 * before a closing bracket and NUL as blank, and bounds nesting by maxDepth. Integers that fit 64
 * bits stay apart from doubles, which JavaScriptNumberText prints as JavaScript's number-to-text
 * rules do. Every getter goes through find, which splits the path with parsePath and walks the
 * tree.
 */
#include "support/JsonDocument.h"

#include "support/Text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <unordered_map>

namespace lindora {

// Declared ahead so that Value can hold a vector of members before JsonMember is complete, which
// std::vector allows since C++17.
struct JsonMember;

// Every node carries the fields of all kinds; only those matching kind are filled, the others keep
// their defaults.
struct JsonDocument::Value {
    enum class Kind { Null, Boolean, Integer, Real, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    int64_t integer = 0;
    double real = 0;
    std::string text;
    std::vector<Value> elements;
    std::vector<JsonMember> members;
};

struct JsonMember {
    std::string name;
    JsonDocument::Value value;
};

namespace {

using Value = JsonDocument::Value;
using Kind = Value::Kind;

// Parses numbers that std::from_chars cannot hold (far out of range) the way a
// C-locale strtod would, whatever the process locale is.
double strtodC(const std::string& text)
{
    // Made once per process; if newlocale fails, the call falls back to strtod under the current
    // locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return cLocale ? strtod_l(text.c_str(), nullptr, cLocale) : std::strtod(text.c_str(), nullptr);
}

class Parser final {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    // Exactly one value with optional blanks around it; any text after it fails the whole parse.
    bool parseDocument(Value& root)
    {
        skipSpace();
        if (atEnd() || !parseValue(root, 0))
            return false;
        skipSpace();
        return atEnd();
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // No bounds check: every caller tests atEnd() first.
    char peek() const { return m_text[m_pos]; }

    void skipSpace()
    {
        while (!atEnd()) {
            const char c = peek();
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\0')
                return;
            ++m_pos;
        }
    }

    bool parseValue(Value& value, int depth)
    {
        // The root is depth 0 and each nested array or object adds one, so reaching maxDepth fails
        // the parse and bounds the recursion.
        if (depth >= JsonDocument::maxDepth)
            return false;
        switch (peek()) {
        case '{':
            return parseObject(value, depth);
        case '[':
            return parseArray(value, depth);
        case '"':
        // A string closes only at the same quote it opened with, so 'say "hi"' holds the double
        // quotes as plain text.
        case '\'':
            value.kind = Kind::String;
            return parseString(value.text);
        default:
            return parseBareToken(value);
        }
    }

    bool parseObject(Value& value, int depth)
    {
        value.kind = Kind::Object;
        ++m_pos; // '{'
        // Large objects get an index so repeated names stay cheap to detect.
        std::unordered_map<std::string, size_t> index;
        while (true) {
            skipSpace();
            if (atEnd())
                return false;
            // Accepts both {} and {"a":1,}.
            if (peek() == '}') {
                // An empty object, or a comma right before the brace.
                ++m_pos;
                return true;
            }
            // Member names must be quoted; a bare name fails the parse.
            if (peek() != '"' && peek() != '\'')
                return false;
            std::string name;
            if (!parseString(name))
                return false;
            skipSpace();
            if (atEnd() || peek() != ':')
                return false;
            ++m_pos;
            skipSpace();
            if (atEnd())
                return false;
            Value member;
            if (!parseValue(member, depth + 1))
                return false;
            addMember(value, index, std::move(name), std::move(member));
            skipSpace();
            if (atEnd())
                return false;
            if (peek() == '}') {
                ++m_pos;
                return true;
            }
            if (peek() != ',')
                return false;
            ++m_pos;
        }
    }

    // A repeated name keeps its first position and takes the later value, as a
    // JavaScript object built from the text would.
    static void addMember(Value& object, std::unordered_map<std::string, size_t>& index, std::string name,
                          Value member)
    {
        auto& members = object.members;
        constexpr size_t kIndexFrom = 16;
        if (members.size() < kIndexFrom) {
            for (auto& existing : members)
                if (existing.name == name) {
                    existing.value = std::move(member);
                    return;
                }
            members.push_back({std::move(name), std::move(member)});
            // On the 16th member the index is built from all of them, so from the 17th on, lookups
            // use the map.
            if (members.size() == kIndexFrom)
                for (size_t i = 0; i < members.size(); ++i)
                    index.emplace(members[i].name, i);
            return;
        }
        // The index maps a name to its slot in members, so a repeated name finds its first
        // position and replaces only the value.
        const auto [it, inserted] = index.emplace(name, members.size());
        if (!inserted) {
            members[it->second].value = std::move(member);
            return;
        }
        members.push_back({std::move(name), std::move(member)});
    }

    bool parseArray(Value& value, int depth)
    {
        value.kind = Kind::Array;
        ++m_pos; // '['
        while (true) {
            skipSpace();
            if (atEnd())
                return false;
            if (peek() == ']') {
                // An empty array, or a comma right before the bracket.
                ++m_pos;
                return true;
            }
            // A leading or doubled comma fails, as in "[,1]" or "[1,,2]".
            if (peek() == ',')
                return false; // an empty slot
            // The element is appended first and filled in place; a failure anywhere abandons the
            // whole tree, so a half-filled slot is never seen.
            value.elements.emplace_back();
            if (!parseValue(value.elements.back(), depth + 1))
                return false;
            skipSpace();
            if (atEnd())
                return false;
            if (peek() == ']') {
                ++m_pos;
                return true;
            }
            if (peek() != ',')
                return false;
            ++m_pos;
        }
    }

    bool readHex4(char32_t& unit)
    {
        // m_pos never passes the text's size, so this difference cannot wrap.
        if (m_text.size() - m_pos < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_pos + i];
            // Each digit shifts the earlier ones up four bits: "00e9" gives 0xE9.
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= c - '0';
            else if (c >= 'a' && c <= 'f')
                unit |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                unit |= c - 'A' + 10;
            else
                return false;
        }
        m_pos += 4;
        return true;
    }

    bool parseString(std::string& out)
    {
        const char quote = m_text[m_pos++];
        while (true) {
            // Copy the run up to the next quote or backslash in one step.
            size_t end = m_pos;
            while (end < m_text.size() && m_text[end] != quote && m_text[end] != '\\')
                ++end;
            // Bytes between escapes are copied unchanged, control characters included.
            out.append(m_text.substr(m_pos, end - m_pos));
            m_pos = end;
            if (atEnd())
                return false;
            if (peek() == quote) {
                ++m_pos;
                break;
            }
            ++m_pos; // backslash
            if (atEnd())
                return false;
            const char e = m_text[m_pos++];
            switch (e) {
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                char32_t unit;
                if (!readHex4(unit))
                    return false;
                if (unit >= 0xD800 && unit <= 0xDBFF && m_text.size() - m_pos >= 6 && m_text[m_pos] == '\\' &&
                    m_text[m_pos + 1] == 'u') {
                    const size_t save = m_pos;
                    m_pos += 2;
                    char32_t low;
                    if (readHex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    } else {
                        // The second escape is read again on the next round as an escape of its
                        // own.
                        m_pos = save; // not a pair: the next escape stands on its own
                    }
                }
                // A surrogate left unpaired has no UTF-8 form and becomes U+FFFD.
                if (unit >= 0xD800 && unit <= 0xDFFF)
                    unit = 0xFFFD;
                AppendUtf8(out, unit);
                break;
            }
            default:
                // \" \' \\ \/ and any other escaped character stand for themselves.
                out.push_back(e);
                break;
            }
        }
        // Broken UTF-8 in the input never reaches the caller.
        if (!IsValidUtf8(out))
            out = RepairUtf8(out);
        return true;
    }

    bool parseBareToken(Value& value)
    {
        const size_t start = m_pos;
        while (!atEnd()) {
            const char c = peek();
            // A token ends at punctuation, a blank or a quote, so "truex" is one token and fails,
            // while "1 2" stops after "1" and parseDocument then fails on the "2".
            if (c == ',' || c == ':' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\r' ||
                c == '\n' || c == '\0' || c == '[' || c == '{' || c == '"' || c == '\'')
                break;
            ++m_pos;
        }
        const std::string_view token = m_text.substr(start, m_pos - start);
        if (token == "null") {
            value.kind = Kind::Null;
            return true;
        }
        if (token == "true" || token == "false") {
            value.kind = Kind::Boolean;
            value.boolean = token == "true";
            return true;
        }
        // Any other token must be a number; NaN, Infinity and hex forms fail there.
        return parseNumber(token, value);
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    static bool parseNumber(std::string_view token, Value& value)
    {
        size_t i = 0;
        const size_t n = token.size();
        // A leading "+" is refused. After a leading "0" no more digits may follow, so "01" stops
        // at the "1" and fails the check for a fully consumed token.
        if (i < n && token[i] == '-')
            ++i;
        if (i >= n || !isDigit(token[i]))
            return false;
        if (token[i] == '0') {
            ++i;
        } else {
            while (i < n && isDigit(token[i]))
                ++i;
        }
        bool integral = true;
        if (i < n && token[i] == '.') {
            integral = false;
            ++i;
            if (i >= n || !isDigit(token[i]))
                return false;
            while (i < n && isDigit(token[i]))
                ++i;
        }
        if (i < n && (token[i] == 'e' || token[i] == 'E')) {
            integral = false;
            ++i;
            if (i < n && (token[i] == '+' || token[i] == '-'))
                ++i;
            if (i >= n || !isDigit(token[i]))
                return false;
            while (i < n && isDigit(token[i]))
                ++i;
        }
        // The whole token must match the grammar; "1.5x" fails here.
        if (i != n)
            return false;

        const char* first = token.data();
        const char* last = token.data() + n;
        if (integral) {
            int64_t integer = 0;
            // from_chars fails for values outside int64_t, such as 9223372036854775808, and such
            // values fall through to the double path.
            const auto [ptr, ec] = std::from_chars(first, last, integer);
            if (ec == std::errc() && ptr == last) {
                value.kind = Kind::Integer;
                value.integer = integer;
                return true;
            }
            // Too large for 64 bits: kept as a double, as JavaScript would.
        }
        double real = 0;
        const auto [ptr, ec] = std::from_chars(first, last, real);
        // from_chars reports out of range for "1e400" or "1e-400"; strtod then gives infinity or a
        // value at or near zero instead of failing.
        if (ec == std::errc::result_out_of_range)
            real = strtodC(std::string(token));
        else if (ec != std::errc() || ptr != last)
            return false;
        value.kind = Kind::Real;
        value.real = real;
        return true;
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

// One step of a path: a member name, or an array index when isIndex is set.
struct PathStep {
    bool isIndex = false;
    std::string name;
    size_t index = 0;
};

// Names are split at "." and "[n]" selects an array element, so "items[1].name" gives the steps
// items, #1 and name. A backslash escapes ".", "[", "]" or "\", so "a\.b" is one name. Empty
// names, as in ".a" or "a..b", are skipped, and an empty path gives no steps, which selects the
// root. A missing "]", an empty "[]" or a non-decimal index makes the whole path invalid.
std::optional<std::vector<PathStep>> parsePath(std::string_view path)
{
    std::vector<PathStep> steps;
    std::string name;
    bool haveName = false;
    auto flushName = [&] {
        if (haveName)
            steps.push_back({false, std::move(name), 0});
        name.clear();
        haveName = false;
    };
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        // A backslash before any other character is kept as a plain character of the name.
        if (c == '\\' && i + 1 < path.size() &&
            (path[i + 1] == '.' || path[i + 1] == '[' || path[i + 1] == ']' || path[i + 1] == '\\')) {
            name.push_back(path[++i]);
            haveName = true;
        } else if (c == '.') {
            flushName();
        } else if (c == '[') {
            flushName();
            const size_t close = path.find(']', i + 1);
            if (close == std::string_view::npos || close == i + 1)
                return std::nullopt;
            size_t index = 0;
            // Only plain decimal digits up to "]" count, so "[ 1]" or "[-1]" fail.
            const auto [ptr, ec] = std::from_chars(path.data() + i + 1, path.data() + close, index);
            if (ec != std::errc() || ptr != path.data() + close)
                return std::nullopt;
            steps.push_back({true, {}, index});
            // The loop's increment then steps past the "]".
            i = close;
        } else {
            name.push_back(c);
            haveName = true;
        }
    }
    flushName();
    return steps;
}

} // namespace

// Defined here, where Value is a complete type, as the destructor of the std::unique_ptr root
// needs.
JsonDocument::JsonDocument() = default;
JsonDocument::~JsonDocument() = default;
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;

bool JsonDocument::parse(std::string_view utf8)
{
    // The old tree is dropped first, so after a failed parse the document is empty: find gives
    // nullptr and toJsonText gives "".
    m_root.reset();
    auto root = std::make_unique<Value>();
    Parser parser(utf8);
    if (!parser.parseDocument(*root))
        return false;
    m_root = std::move(root);
    return true;
}

// Member lookup scans linearly and takes the first match; parsing already merged repeated names
// into one member.
const JsonDocument::Value* JsonDocument::find(std::string_view path) const
{
    if (!m_root)
        return nullptr;
    const auto steps = parsePath(path);
    if (!steps)
        return nullptr;
    const Value* current = m_root.get();
    for (const PathStep& step : *steps) {
        if (step.isIndex) {
            // A wrong kind or an index past the end yields nullptr, just as a missing name does.
            if (current->kind != Kind::Array || step.index >= current->elements.size())
                return nullptr;
            current = &current->elements[step.index];
        } else {
            if (current->kind != Kind::Object)
                return nullptr;
            const Value* next = nullptr;
            for (const JsonMember& member : current->members)
                if (member.name == step.name) {
                    next = &member.value;
                    break;
                }
            if (next == nullptr)
                return nullptr;
            current = next;
        }
    }
    return current;
}

std::string JsonDocument::getText(std::string_view path) const
{
    const Value* value = find(path);
    // A missing path, a value of another kind and an empty string all give ""; isText tells them
    // apart.
    return value && value->kind == Kind::String ? value->text : std::string();
}

bool JsonDocument::isText(std::string_view path) const
{
    const Value* value = find(path);
    return value && value->kind == Kind::String;
}

// Numbers and booleans come back as their text: 1.5 gives "1.5", 1e21 gives "1e+21" and true gives
// "true"; null, arrays and objects give "".
std::string JsonDocument::getScalarText(std::string_view path) const
{
    const Value* value = find(path);
    if (!value)
        return {};
    switch (value->kind) {
    case Kind::String:
        return value->text;
    case Kind::Integer:
        return std::to_string(value->integer);
    case Kind::Real:
        return JavaScriptNumberText(value->real);
    case Kind::Boolean:
        return value->boolean ? "true" : "false";
    default:
        return {};
    }
}

// Zero both for a scalar and for a path that is not there.
int JsonDocument::count(std::string_view path) const
{
    const Value* value = find(path);
    if (!value)
        return 0;
    if (value->kind == Kind::Array)
        return static_cast<int>(value->elements.size());
    if (value->kind == Kind::Object)
        return static_cast<int>(value->members.size());
    return 0;
}

// Names come in document order; a name repeated in the text appears once, at its first position.
int JsonDocument::memberNames(std::string_view path, std::vector<std::string>& names) const
{
    names.clear();
    const Value* value = find(path);
    if (!value || value->kind != Kind::Object)
        return 0;
    names.reserve(value->members.size());
    for (const JsonMember& member : value->members)
        names.push_back(member.name);
    return static_cast<int>(names.size());
}

// An empty document becomes an object; a root of any other kind refuses the call. An existing
// member of that name gets the new text, otherwise the member is appended at the end.
bool JsonDocument::setMemberText(std::string_view name, std::string_view utf8)
{
    if (!m_root) {
        m_root = std::make_unique<Value>();
        m_root->kind = Kind::Object;
    }
    if (m_root->kind != Kind::Object)
        return false;
    Value text;
    text.kind = Kind::String;
    text.text = std::string(utf8);
    for (JsonMember& member : m_root->members) {
        if (member.name == name) {
            member.value = std::move(text);
            return true;
        }
    }
    m_root->members.push_back(JsonMember{std::string(name), std::move(text)});
    return true;
}

namespace {

// Writes compact JSON with no blanks, keeping member order as parsed or set.
void writeValue(std::string& out, const Value& value)
{
    switch (value.kind) {
    case Kind::Null:
        out += "null";
        break;
    case Kind::Boolean:
        out += value.boolean ? "true" : "false";
        break;
    case Kind::Integer:
        out += std::to_string(value.integer);
        break;
    case Kind::Real:
        // JSON has no NaN or Infinity, so those, which a number like "1e400" can yield, are
        // written as null.
        out += std::isfinite(value.real) ? JavaScriptNumberText(value.real) : "null";
        break;
    case Kind::String:
        out += JsonQuote(value.text);
        break;
    case Kind::Array:
        out += '[';
        for (std::size_t i = 0; i < value.elements.size(); ++i) {
            if (i > 0)
                out += ',';
            writeValue(out, value.elements[i]);
        }
        out += ']';
        break;
    case Kind::Object:
        out += '{';
        for (std::size_t i = 0; i < value.members.size(); ++i) {
            if (i > 0)
                out += ',';
            out += JsonQuote(value.members[i].name);
            out += ':';
            writeValue(out, value.members[i].value);
        }
        out += '}';
        break;
    }
}

} // namespace

std::string JsonQuote(std::string_view utf8)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += kHex[(c >> 4) & 0xF];
                out += kHex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string JsonDocument::toJsonText() const
{
    std::string out;
    if (m_root)
        writeValue(out, *m_root);
    return out;
}

std::string JavaScriptNumberText(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    // Negative zero prints as "0" too, as JavaScript prints it.
    if (value == 0)
        return "0"; // both zeros

    // Shortest round-trip digits in scientific form, e.g. "1.2345e+02".
    char buffer[64];
    // With no precision given, to_chars writes the shortest digits that read back to the same
    // double. The sign is handled apart, so 123.45 gives "1.2345e+02".
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    if (ec != std::errc())
        return {};
    const std::string_view sci(buffer, static_cast<size_t>(end - buffer));
    const size_t ePos = sci.find('e');
    std::string digits;
    // The mantissa without its point: "12345", with exponent 2 for the example above.
    for (const char c : sci.substr(0, ePos))
        if (c != '.')
            digits.push_back(c);
    int exponent = 0;
    // The "+" is stepped over because from_chars does not accept a leading plus sign for integers.
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                    exponent);

    // The rules of Number::toString: k digits, decimal point after n of them.
    const int k = static_cast<int>(digits.size());
    // n is where the decimal point falls among the digits: for 123.45, k = 5 and n = 3, so the
    // second branch gives "123.45".
    const int n = exponent + 1;
    std::string out = value < 0 ? "-" : "";
    // 1e20 has k = 1 and n = 21 and becomes "1" followed by 20 zeros; 1e21 has n = 22 and drops to
    // the exponential form "1e+21".
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, static_cast<size_t>(n));
        out += '.';
        out += digits.substr(static_cast<size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        // The exponent always carries a sign, as in "1.5e+30".
        out += n - 1 >= 0 ? '+' : '-';
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

} // namespace lindora
