#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lindora {

// One parsed JSON text, read by path. The grammar is relaxed: strings may use
// single quotes, a comma may precede a closing brace or bracket, and the zero
// character counts as white space. Integers are kept as exact 64-bit values and
// objects keep their members in document order. All texts are UTF-8.
//
// Paths: components separated by "."; "[n]" indexes an array and may follow a
// name directly or stand first; a backslash before ".", "[", "]" or "\" makes that
// character part of the name. Empty components are ignored; the empty path is
// the root. Any step that does not fit leaves the path unresolved.
//
// A document is used by one thread at a time.
class JsonDocument final {
public:
    JsonDocument();
    ~JsonDocument();
    JsonDocument(JsonDocument&&) noexcept;
    JsonDocument& operator=(JsonDocument&&) noexcept;
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    // Replaces the document with the parsed text. False (and an empty document)
    // on a syntax error, an empty text or nesting deeper than maxDepth.
    bool parse(std::string_view utf8);

    // The string at the path; empty for an unresolved path or any other kind.
    std::string getText(std::string_view path) const;
    // True when the path names a string (getText cannot tell "" from none).
    bool isText(std::string_view path) const;
    // Like getText, but numbers and booleans give their text as JavaScript
    // writes them (52000, 1.5, 1e+21, true). Null, objects and arrays give "".
    std::string getScalarText(std::string_view path) const;
    // Elements of an array or members of an object at the path; 0 otherwise.
    int count(std::string_view path) const;
    // Fills names with the member names of the object at the path, in document
    // order, and returns their number; anything else clears names and gives 0.
    int memberNames(std::string_view path, std::vector<std::string>& names) const;

    // Sets a string member of the root object, replacing one of that name in
    // place or adding it at the end; an empty document becomes an object first.
    // False when the root is some other kind of value.
    bool setMemberText(std::string_view name, std::string_view utf8);
    // The document as strict JSON text (members in order, no white space);
    // empty for an empty document. Non-finite reals are written as null.
    std::string toJsonText() const;

    // Deeper nesting than this is refused rather than risking the stack.
    static constexpr int maxDepth = 512;

    struct Value;

private:
    const Value* find(std::string_view path) const;

    std::unique_ptr<Value> m_root;
};

// The text as a JSON string literal, quotes included: quote, backslash and
// control characters escaped, every other character as it is (UTF-8 in and out).
std::string JsonQuote(std::string_view utf8);

// A double as JavaScript's Number.prototype.toString writes it: the shortest
// digits that read back as the same number, exponent form from 1e21 and below
// 1e-6, "NaN", "Infinity", and "0" for negative zero.
std::string JavaScriptNumberText(double value);

} // namespace lindora
