/*
 * Splits a form-encoded body on '&', splits each pair at its first '=', and percent-decodes name
 * and value separately, keeping the fields in body order.
 */
#include "FormBody.h"

namespace lindora::translated {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

FormBody::FormBody(std::string_view body)
{
    std::size_t start = 0;
    // The <= test lets the last segment be read, and empty segments are skipped. So "a=1&&b" gives
    // (a, 1) and (b, empty), and an empty body gives no fields.
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos) {
            end = body.size();
        }
        const std::string_view pair = body.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            if (eq == std::string_view::npos) {
                m_fields.emplace_back(decode(pair), std::string());
            } else {
                // Decoding happens after splitting, so "%26" and "%3D" stay inside a value, and
                // "a=b=c" gives (a, "b=c").
                m_fields.emplace_back(decode(pair.substr(0, eq)), decode(pair.substr(eq + 1)));
            }
        }
        start = end + 1;
    }
}

std::optional<std::string> FormBody::field(std::string_view name) const
{
    for (const auto& [key, value] : m_fields) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

std::string FormBody::decode(std::string_view encoded)
{
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        // A '%' needs two hex digits after it, so "%4" at the end stays literal. Decoding is a
        // single pass, so "%2B" yields '+' and not a blank.
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < encoded.size() && hexValue(encoded[i + 1]) >= 0 &&
                   hexValue(encoded[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace lindora::translated
