/*
 * Splits an INI text into lines at each LF and classifies each with ParseIniLine. ParseIni carries
 * the latest valid section name onto every later entry, copying the line's views into owned
 * strings together with the line's number.
 */
#include "support/IniText.h"

#include "support/Strings.h"

namespace lindora {

IniLine ParseIniLine(std::string_view line)
{
    line = Trim(line);
    if (line.empty()) {
        return {};
    }
    // Checked before sections and entries, so "; a = b" is a comment, not an entry.
    if (line.front() == ';' || line.front() == '#') {
        return {IniLine::Kind::Comment, {}, {}};
    }
    if (line.front() == '[') {
        if (line.size() < 2 || line.back() != ']') {
            return {IniLine::Kind::Malformed, {}, {}};
        }
        return {IniLine::Kind::Section, Trim(line.substr(1, line.size() - 2)), {}};
    }
    // The first "=" splits the line, so "pw = a=b" gives key "pw" and value "a=b".
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
        return {IniLine::Kind::Malformed, {}, {}};
    }
    const std::string_view key = Trim(line.substr(0, equals));
    if (key.empty()) {
        return {IniLine::Kind::Malformed, {}, {}};
    }
    return {IniLine::Kind::Entry, key, Trim(line.substr(equals + 1))};
}

IniText ParseIni(std::string_view content)
{
    if (content.starts_with("\xEF\xBB\xBF")) {
        content.remove_prefix(3);
    }
    IniText ini;
    std::string section;
    int number = 0;
    while (!content.empty()) {
        ++number;
        const auto end = content.find('\n');
        const IniLine line = ParseIniLine(content.substr(0, end));
        // A last line without LF takes the rest and empties content; a final LF ends the loop
        // without counting an extra empty line.
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        switch (line.kind) {
        case IniLine::Kind::Blank:
        case IniLine::Kind::Comment:
            break;
        case IniLine::Kind::Section:
            // "[ ]" trims to an empty name: the line is listed as malformed, and the current
            // section stays as it was.
            if (line.name.empty()) {
                ini.malformedLines.push_back(number);
            } else {
                section = line.name;
            }
            break;
        case IniLine::Kind::Entry:
            ini.entries.push_back(IniEntry{section, std::string(line.name), std::string(line.value), number});
            break;
        case IniLine::Kind::Malformed:
            ini.malformedLines.push_back(number);
            break;
        }
    }
    return ini;
}

} // namespace lindora
