/*
 * Pulls one string member out of a JSON object with a small strict reader, and forwards JsonQuote
 * to the shared helper. Reader moves a cursor over the text. readString decodes escapes into
 * UTF-8, and skipValue checks and steps over any other value, with nesting bounded at 64.
 * JsonStringMember drives both across the members of a single top-level object.
 */
#include "JsonText.h"

#include "support/JsonDocument.h"

#include <cstdint>

namespace lindora::translated {

namespace {

void appendCodePoint(std::string& out, std::uint32_t cp)
{
    // Encodes by range into one to four bytes: U+00E9 gives 0xC3 0xA9. Callers pass at most
    // U+10FFFF, the largest value a surrogate pair can form.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A strict reader over one JSON text; every method returns false on malformed
// input, and the depth limit keeps a hostile reply from exhausting the stack.
class Reader final {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    // With out null, the string is only checked and stepped over, which is how skipValue uses it.
    bool readString(std::string* out)
    {
        if (!consume('"')) {
            return false;
        }
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == '"') {
                return true;
            }
            // Raw control bytes must be escaped; all other bytes, UTF-8 included, are copied as
            // they stand.
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                if (out) {
                    *out += c;
                }
                continue;
            }
            if (m_pos >= m_text.size()) {
                return false;
            }
            const char e = m_text[m_pos++];
            char plain = 0;
            switch (e) {
            case '"':
                plain = '"';
                break;
            case '\\':
                plain = '\\';
                break;
            case '/':
                plain = '/';
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u': {
                std::uint32_t cp = 0;
                if (!readHex4(&cp)) {
                    return false;
                }
                if (cp >= 0xD800 && cp <= 0xDBFF && m_text.substr(m_pos, 2) == "\\u") {
                    const std::size_t save = m_pos;
                    m_pos += 2;
                    std::uint32_t low = 0;
                    if (readHex4(&low) && low >= 0xDC00 && low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else {
                        // If the next escape is not a low surrogate, the cursor goes back so that
                        // escape is read on its own, and the high surrogate becomes U+FFFD below.
                        m_pos = save;
                    }
                }
                if (cp >= 0xD800 && cp <= 0xDFFF) {
                    cp = 0xFFFD; // a lone surrogate has no UTF-8 form
                }
                if (out) {
                    appendCodePoint(*out, cp);
                }
                continue;
            }
            default:
                return false;
            }
            if (out) {
                *out += plain;
            }
        }
        // Running out of text before the closing quote counts as malformed.
        return false;
    }

    bool skipValue(int depth)
    {
        // Each nested object or array adds one. JsonStringMember begins at 1, so a member's value
        // may nest 64 levels deep before the text is refused.
        if (depth > 64) {
            return false;
        }
        skipBlanks();
        if (m_pos >= m_text.size()) {
            return false;
        }
        const char c = m_text[m_pos];
        if (c == '"') {
            return readString(nullptr);
        }
        if (c == '{') {
            ++m_pos;
            skipBlanks();
            if (consume('}')) {
                return true;
            }
            do {
                skipBlanks();
                if (!readString(nullptr)) {
                    return false;
                }
                skipBlanks();
                if (!consume(':') || !skipValue(depth + 1)) {
                    return false;
                }
                skipBlanks();
            } while (consume(','));
            return consume('}');
        }
        if (c == '[') {
            ++m_pos;
            skipBlanks();
            if (consume(']')) {
                return true;
            }
            do {
                if (!skipValue(depth + 1)) {
                    return false;
                }
                skipBlanks();
            } while (consume(','));
            return consume(']');
        }
        // numbers and the literals true, false, null
        const std::size_t start = m_pos;
        while (m_pos < m_text.size()) {
            const char d = m_text[m_pos];
            if ((d >= '0' && d <= '9') || (d >= 'a' && d <= 'z') || d == '-' || d == '+' || d == '.' ||
                d == 'E') {
                ++m_pos;
            } else {
                break;
            }
        }
        // An empty run means no value starts at this character, for example a stray '}' or ':'.
        return m_pos > start;
    }

    void skipBlanks()
    {
        // Only the four JSON whitespace characters count as blanks.
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' ||
                                         m_text[m_pos] == '\r' || m_text[m_pos] == '\n')) {
            ++m_pos;
        }
    }

    bool consume(char c)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    bool peek(char c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }
    bool atEnd() const { return m_pos >= m_text.size(); }

private:
    bool readHex4(std::uint32_t* value)
    {
        // Needs four bytes left; "00e9" reads as 0xE9, in either letter case.
        if (m_pos + 4 > m_text.size()) {
            return false;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = m_text[m_pos++];
            v <<= 4;
            if (h >= '0' && h <= '9') {
                v |= static_cast<std::uint32_t>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                v |= static_cast<std::uint32_t>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                v |= static_cast<std::uint32_t>(h - 'A' + 10);
            } else {
                return false;
            }
        }
        *value = v;
        return true;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

} // namespace

std::string JsonQuote(std::string_view utf8)
{
    return lindora::JsonQuote(utf8);
}

std::optional<std::string> JsonStringMember(std::string_view json, std::string_view name)
{
    Reader reader(json);
    reader.skipBlanks();
    if (!reader.consume('{')) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    reader.skipBlanks();
    if (!reader.consume('}')) {
        do {
            reader.skipBlanks();
            std::string key;
            if (!reader.readString(&key)) {
                return std::nullopt;
            }
            reader.skipBlanks();
            if (!reader.consume(':')) {
                return std::nullopt;
            }
            reader.skipBlanks();
            // Only the first member of that name whose value is a string is kept. A later
            // duplicate, or a value of another type under that name, is skipped like any other
            // member.
            if (key == name && !found && reader.peek('"')) {
                std::string value;
                if (!reader.readString(&value)) {
                    return std::nullopt;
                }
                found = std::move(value);
            } else if (!reader.skipValue(1)) {
                return std::nullopt;
            }
            reader.skipBlanks();
        } while (reader.consume(','));
        if (!reader.consume('}')) {
            return std::nullopt;
        }
    }
    reader.skipBlanks();
    // Text after the closing brace makes the whole input invalid, even when the member was already
    // found.
    if (!reader.atEnd()) {
        return std::nullopt;
    }
    // An object without the member, or an empty object, yields nullopt just as malformed input
    // does.
    return found;
}

} // namespace lindora::translated
