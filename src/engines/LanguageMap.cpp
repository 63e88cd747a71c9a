#include "engines/LanguageMap.h"

namespace lindora {

const char* const LanguageMap::kTableText = "{\r\n"
                                            "    \"自动检测\": \"auto\",\r\n"
                                            "    \"中文\": \"zh\",\r\n"
                                            "    \"英语\": \"en\",\r\n"
                                            "    \"法语\": \"fr\",\r\n"
                                            "    \"德语\": \"de\",\r\n"
                                            "    \"俄语\": \"ru\",\r\n"
                                            "    \"意大利语\": \"it\",\r\n"
                                            "    \"西班牙语\": \"es\",\r\n"
                                            "    \"葡萄牙语\": \"pt\",\r\n"
                                            "    \"日语\": \"ja\",\r\n"
                                            "    \"韩语\": \"ko\",\r\n"
                                            "}";

namespace {

// A name is looked up as a one-component path: the characters that the path
// syntax gives a meaning are escaped, so any text is taken as a plain name.
std::string namePath(std::string_view name)
{
    std::string path;
    path.reserve(name.size());
    for (const char c : name) {
        if (c == '.' || c == '[' || c == ']' || c == '\\') {
            path += '\\';
        }
        path += c;
    }
    return path;
}

} // namespace

bool LanguageMap::load()
{
    return m_table.parse(kTableText);
}

std::vector<std::string> LanguageMap::names() const
{
    std::vector<std::string> result;
    m_table.memberNames("", result);
    return result;
}

std::string LanguageMap::code(std::string_view name) const
{
    // An empty name would be the root, which is no language.
    if (name.empty()) {
        return {};
    }
    return m_table.getText(namePath(name));
}

LanguageBoxItems SourceLanguageItems(const LanguageMap& map)
{
    LanguageBoxItems box;
    box.items = map.names();
    box.selectFirst = !box.items.empty();
    return box;
}

LanguageBoxItems TargetLanguageItems(const LanguageMap& map)
{
    LanguageBoxItems box;
    for (std::string& name : map.names()) {
        if (name == kAutoDetectName) {
            continue;
        }
        if (name == "法语") {
            // The walk stops here, and so does the selection step.
            return box;
        }
        box.items.push_back(std::move(name));
    }
    box.selectFirst = !box.items.empty();
    return box;
}

} // namespace lindora
