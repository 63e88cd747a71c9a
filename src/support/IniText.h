#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lindora {

// One line of an INI text, blanks at both ends trimmed. A "[name]" line is a
// Section (its name may be empty); "key = value" an Entry, everything after the
// first "=" being the value (";" and "#" included: passwords may hold them); lines
// starting with ";" or "#" are Comments; a "[" line without its "]", or an "=" with
// no key before it, or text without "=", is Malformed.
struct IniLine {
    enum class Kind { Blank, Comment, Section, Entry, Malformed };
    Kind kind = Kind::Blank;
    std::string_view name; // the section's name, or the entry's key
    std::string_view value;
};
IniLine ParseIniLine(std::string_view line);

struct IniEntry {
    std::string section; // empty before the first section line
    std::string key;
    std::string value;
    int line = 0; // counted from 1
};

// The entries of an INI text in their order, and the numbers (from 1) of the lines
// that are malformed, a section without a name included; those lines are skipped.
// A UTF-8 byte-order mark at the start is skipped; lines end with LF or CR LF.
struct IniText {
    std::vector<IniEntry> entries;
    std::vector<int> malformedLines;
};
IniText ParseIni(std::string_view content);

} // namespace lindora
