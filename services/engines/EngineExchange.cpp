/*
 * Provides the helpers the request handlers share: header names ordered without regard to case,
 * accessors on a parsed request, form fields that keep the first value of each name, a JSON string
 * quoter that emits only ASCII, and random hex and UUID text drawn from one generator per thread.
 */
#include "EngineExchange.h"

#include "FormBody.h"
#include "Utf8Repair.h"

#include <cstdio>
#include <random>

namespace lindora::engines {

namespace {

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::mt19937_64& generator()
{
    // Seeded once per thread from random_device. Because it is thread_local, handler threads can
    // draw at the same time without locking.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return engine;
}

} // namespace

bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char x = lowerAscii(a[i]);
        const char y = lowerAscii(b[i]);
        if (x != y) {
            return x < y;
        }
    }
    // When one name is a prefix of the other, the shorter sorts first. "Host" and "host" compare
    // equal both ways, so either spelling finds the same entry.
    return a.size() < b.size();
}

std::string EngineRequest::header(std::string_view name) const
{
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

std::string EngineRequest::requestLine() const
{
    return method + " " + path + (query.empty() ? "" : "?" + query) + " " + version;
}

FormFields::FormFields(std::string_view encoded)
{
    append(encoded);
}

void FormFields::append(std::string_view encoded)
{
    const translated::FormBody form(encoded);
    for (const auto& [name, value] : form.fields()) {
        // map::emplace does nothing when the name is already present. Earlier fields, including
        // those from the constructor's text, therefore win over appended ones.
        m_first.emplace(name, value); // keeps the first value of a repeated name
    }
}

bool FormFields::has(std::string_view name) const
{
    return m_first.find(std::string(name)) != m_first.end();
}

std::string FormFields::value(std::string_view name) const
{
    const auto found = m_first.find(std::string(name));
    return found == m_first.end() ? std::string() : found->second;
}

std::map<std::string, std::string> FormFields::sorted() const
{
    return m_first;
}

std::string JsonQuoteAscii(std::string_view utf8)
{
    // After repair, every byte at or above 0x80 starts a complete sequence, and the decoding below
    // relies on that.
    const std::string text = translated::RepairUtf8(utf8);
    std::string out = "\"";
    auto escape = [&out](unsigned unit) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", unit);
        out += buffer;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c == '\t') {
                out += "\\t";
            } else if (c < 0x20 || c == 0x7F) {
                escape(c);
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const std::size_t n = translated::Utf8SequenceLength(std::string_view(text).substr(i));
        unsigned cp = c & (0xFF >> (n + 1));
        for (std::size_t k = 1; k < n; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            escape(0xD800 + (cp >> 10));
            escape(0xDC00 + (cp & 0x3FF));
        } else {
            escape(cp);
        }
        i += n;
    }
    out += '"';
    return out;
}

std::string RandomHex(std::size_t digits)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(digits);
    std::uniform_int_distribution<int> pick(0, 15);
    for (std::size_t i = 0; i < digits; ++i) {
        out += kHex[pick(generator())];
    }
    return out;
}

std::string RandomUuid()
{
    std::string hex = RandomHex(32);
    // Index 12 is the first digit of the third group, which holds the version. Index 16 opens the
    // fourth group and becomes one of 8, 9, a or b, chosen by the drawn digit's character code
    // modulo 4.
    hex[12] = '4';
    hex[16] = "89ab"[hex[16] % 4];
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

} // namespace lindora::engines
