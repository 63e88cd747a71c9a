#pragma once

#include "support/JsonDocument.h"

#include <string>
#include <string_view>
#include <vector>

namespace lindora {

inline constexpr const char* kAutoDetectName = "自动检测";
inline constexpr const char* kChineseName = "中文";

// The languages of the online page: the names shown in its two language boxes,
// mapped to the codes the engines are sent. The table is a JSON text kept in the
// program, written as it always was (CR LF line breaks, four-space indent and a
// comma after the last member), which the relaxed JSON grammar accepts.
class LanguageMap final {
public:
    static const char* const kTableText;

    // Parses the built-in table; false only if it no longer parses.
    bool load();

    // The names in table order.
    std::vector<std::string> names() const;
    // The code of a name shown in a language box; empty for an unknown name.
    std::string code(std::string_view name) const;

private:
    JsonDocument m_table;
};

// What one of the page's language boxes is filled with.
struct LanguageBoxItems {
    std::vector<std::string> items;
    // Whether the filling selects item 0 itself (the target walk that stops at
    // "法语" leaves the selection to the caller).
    bool selectFirst = false;
};

// Every name, in order.
LanguageBoxItems SourceLanguageItems(const LanguageMap& map);
// The names up to "法语" (exclusive), without "自动检测".
LanguageBoxItems TargetLanguageItems(const LanguageMap& map);

} // namespace lindora
