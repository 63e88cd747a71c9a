/*
 * Reads TBX term files into term rows. EntryScanner cuts the text into entries by scanning tags
 * alone, each entry is parsed on its own with pugixml, and readEntry turns its language sections
 * into a TermConcept whose rows AddConceptRows adds. A problem in one entry (no end tag, bad
 * characters, an XML error, no terms) is recorded with its line and reading goes on with the next
 * entry. ReadTbxTerms checks the stop token every 1024 entries and reports a text with no entries
 * and no martif or tbx root as not TBX.
 */
#include "dictionary/TermConcept.h"
#include "dictionary/TermFileReader.h"
#include "dictionary/TermLanguages.h"
#include "support/Strings.h"

#include <algorithm>
#include <pugixml.hpp>

namespace lindora {

namespace {

// Drops a namespace prefix: "basic:subjectField" gives "subjectField"; a name without a colon is
// returned whole.
std::string_view localName(std::string_view name)
{
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Entries of both TBX 2 and TBX 3 count, with or without a prefix.
bool isEntryName(std::string_view name)
{
    const std::string_view local = localName(name);
    return local == "termEntry" || local == "conceptEntry";
}

// A tag name ends at whitespace, '/' or '>', so "<termEntry/>" yields the name "termEntry".
bool isNameChar(char c)
{
    return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '/' && c != '>';
}

// Finds the entries of a TBX text without parsing the whole document, so that one
// damaged entry does not take the rest with it: an entry runs from its start tag to
// its end tag, or, when another entry starts or the text ends first, it is damaged.
// Comments, CDATA sections, processing instructions and the DOCTYPE are stepped over.
class EntryScanner final {
public:
    explicit EntryScanner(std::string_view text) : m_text(text) {}

    // text views the scanned text and is only valid while it lives; line is the line of the start
    // tag, counted from 1; closed is false for a damaged entry.
    struct Entry {
        std::string_view text;
        int line = 0;
        bool closed = false;
    };

    // Skips end tags and tags of other elements; returns false only when no tag is left.
    bool next(Entry& entry)
    {
        while (true) {
            std::string_view name;
            bool closing = false;
            std::size_t start = 0;
            if (!nextTag(name, closing, start)) {
                return false;
            }
            if (closing || !isEntryName(name)) {
                continue;
            }
            entry.line = lineAt(start);
            // <termEntry/>: an entry with nothing in it
            const std::size_t tagEnd = m_text.find('>', start);
            // The tag is self-closing when the character before its first '>' is '/'.
            if (tagEnd != std::string_view::npos && tagEnd > start && m_text[tagEnd - 1] == '/') {
                entry.text = m_text.substr(start, tagEnd + 1 - start);
                entry.closed = true;
                m_pos = tagEnd + 1;
                return true;
            }
            // The end tag must match the full name, prefix included: "<tbx:termEntry>" is closed
            // only by "</tbx:termEntry>".
            const std::string qualified(name);
            while (true) {
                std::string_view inner;
                bool innerClosing = false;
                std::size_t innerStart = 0;
                // With no tag left the entry runs to the end of the text; m_pos is already at the
                // end, so the next call returns false.
                if (!nextTag(inner, innerClosing, innerStart)) {
                    entry.text = m_text.substr(start);
                    entry.closed = false;
                    return true;
                }
                if (innerClosing && inner == qualified) {
                    const std::size_t end = m_text.find('>', innerStart);
                    // m_pos moves past the end tag's '>', so the next search starts after this
                    // entry.
                    m_pos = end == std::string_view::npos ? m_text.size() : end + 1;
                    entry.text = m_text.substr(start, m_pos - start);
                    entry.closed = true;
                    return true;
                }
                if (!innerClosing && isEntryName(inner)) {
                    // the next entry starts before this one ended
                    entry.text = m_text.substr(start, innerStart - start);
                    entry.closed = false;
                    // m_pos goes back to the inner start tag so that the next call returns that
                    // entry itself.
                    m_pos = innerStart;
                    return true;
                }
            }
        }
    }

    // "martif" (TBX 2) or "tbx" (TBX 3): the first element's name.
    const std::string& root() const { return m_root; }

private:
    // The next start or end tag from m_pos on; m_pos moves past its name.
    bool nextTag(std::string_view& name, bool& closing, std::size_t& start)
    {
        while (true) {
            const std::size_t lt = m_text.find('<', m_pos);
            // No '<' is left; an unterminated comment, CDATA section or processing instruction
            // below also ends the scan, with m_pos at the end.
            if (lt == std::string_view::npos) {
                m_pos = m_text.size();
                return false;
            }
            const std::string_view rest = m_text.substr(lt);
            if (rest.substr(0, 4) == "<!--") {
                if (!skipPast(lt + 4, "-->")) {
                    return false;
                }
                continue;
            }
            if (rest.substr(0, 9) == "<![CDATA[") {
                if (!skipPast(lt + 9, "]]>")) {
                    return false;
                }
                continue;
            }
            if (rest.substr(0, 2) == "<?") {
                if (!skipPast(lt + 2, "?>")) {
                    return false;
                }
                continue;
            }
            // Any other "<!" is a declaration such as DOCTYPE, skipped by bracket depth; scanning
            // always continues after it.
            if (rest.substr(0, 2) == "<!") {
                skipDeclaration(lt + 2);
                continue;
            }
            closing = rest.size() > 1 && rest[1] == '/';
            std::size_t p = lt + (closing ? 2 : 1);
            const std::size_t nameStart = p;
            while (p < m_text.size() && isNameChar(m_text[p])) {
                ++p;
            }
            name = m_text.substr(nameStart, p - nameStart);
            start = lt;
            m_pos = p;
            // "< " or "</>" gives an empty name; m_pos is already past '<', so the search goes on
            // from there.
            if (name.empty()) {
                continue;
            }
            // The first start tag's local name becomes the root, whatever element it is.
            if (m_root.empty() && !closing) {
                m_root = std::string(localName(name));
            }
            return true;
        }
    }

    // Moves m_pos past the terminator, or to the end when there is none, and tells whether it was
    // found.
    bool skipPast(std::size_t from, std::string_view end)
    {
        const std::size_t at = m_text.find(end, from);
        m_pos = at == std::string_view::npos ? m_text.size() : at + end.size();
        return at != std::string_view::npos;
    }

    // <!DOCTYPE ...> with an internal subset in brackets, or another declaration.
    void skipDeclaration(std::size_t from)
    {
        // Brackets are counted so that a '>' inside the internal subset does not end the DOCTYPE:
        // in "<!DOCTYPE martif [<!ENTITY a 'b'>]>" only the last '>' has depth 0.
        int depth = 0;
        std::size_t p = from;
        while (p < m_text.size()) {
            const char c = m_text[p];
            if (c == '[') {
                ++depth;
            } else if (c == ']') {
                --depth;
            } else if (c == '>' && depth <= 0) {
                break;
            }
            ++p;
        }
        // Without a '>' p is the text size, and min keeps m_pos from passing the end.
        m_pos = std::min(p + 1, m_text.size());
    }

    // Lines are counted forward only, so scanning stays linear.
    int lineAt(std::size_t offset)
    {
        // An offset behind the last one restarts counting from the start of the text; forward
        // calls count only the new stretch, so offsets 10 then 50 count the newlines in [0,10) and
        // then in [10,50).
        if (offset < m_countedTo) {
            m_countedTo = 0;
            m_countedLine = 1;
        }
        m_countedLine +=
            static_cast<int>(std::count(m_text.begin() + static_cast<std::ptrdiff_t>(m_countedTo),
                                        m_text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
        m_countedTo = offset;
        return m_countedLine;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::size_t m_countedTo = 0;
    int m_countedLine = 1;
    std::string m_root;
};

std::string_view nodeName(const pugi::xml_node& node)
{
    return localName(node.name());
}

// The node after this one in document order below root, not entering its children
// when descend is false; an empty node at the end. Walks without recursion: a hostile
// entry may nest elements hundreds of thousands deep.
pugi::xml_node nextBelow(const pugi::xml_node& root, pugi::xml_node node, bool descend)
{
    // Goes to the first child, else climbs until an ancestor has a next sibling, never above root,
    // so the walk stays inside root's subtree.
    if (descend && node.first_child()) {
        return node.first_child();
    }
    while (node && node != root && !node.next_sibling()) {
        node = node.parent();
    }
    return node && node != root ? node.next_sibling() : pugi::xml_node();
}

// All text inside the node, markup such as <hi> left out.
void collectText(const pugi::xml_node& root, std::string& out)
{
    // Every descendant is visited in document order, so "<term>a<hi>b</hi>c</term>" gives "abc".
    for (pugi::xml_node node = root.first_child(); node; node = nextBelow(root, node, true)) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            out += node.value();
        }
    }
}

std::string textOf(const pugi::xml_node& node)
{
    std::string out;
    collectText(node, out);
    return std::string(Trim(out));
}

// A data category as TBX writes it: DCA style <descrip type="subjectField"> (or
// termNote, admin, ...), DCT style <basic:subjectField>.
bool isCategory(const pugi::xml_node& node, std::string_view category)
{
    // Matches either the element's local name or its type attribute, so both <descrip
    // type="subjectField"> and <basic:subjectField> count.
    return nodeName(node) == category || node.attribute("type").value() == category;
}

std::string languageOf(const pugi::xml_node& section)
{
    // xml:lang is taken first, a plain lang attribute otherwise; an entry without either gives an
    // empty code.
    pugi::xml_attribute lang = section.attribute("xml:lang");
    if (!lang) {
        lang = section.attribute("lang");
    }
    return lang ? std::string(Trim(lang.value())) : std::string();
}

// The subject field of an entry: on the entry itself or in a group directly under it.
std::string subjectField(const pugi::xml_node& entry)
{
    // The first match wins; only direct children and the children of a descripGrp directly under
    // the entry are searched.
    for (const pugi::xml_node child : entry.children()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        if (isCategory(child, "subjectField")) {
            return textOf(child);
        }
        if (nodeName(child) == "descripGrp") {
            for (const pugi::xml_node inner : child.children()) {
                if (inner.type() == pugi::node_element && isCategory(inner, "subjectField")) {
                    return textOf(inner);
                }
            }
        }
    }
    return {};
}

// A Chinese 地域 given on the term (a geographicalUsage note in Chinese, as export
// writes it for a 地域 without a code); empty when there is none.
std::string termRegion(const pugi::xml_node& term)
{
    // The term's siblings under its parent hold the notes; only the first geographicalUsage with a
    // byte of 0x80 or above counts, so a note that is plain ASCII, such as a code, is passed over.
    const pugi::xml_node holder = term.parent();
    for (const pugi::xml_node node : holder.children()) {
        if (node.type() == pugi::node_element && isCategory(node, "geographicalUsage")) {
            std::string region = textOf(node);
            const bool chinese = std::any_of(region.begin(), region.end(),
                                             [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
            if (chinese) {
                return region;
            }
        }
    }
    return {};
}

void findTerms(const pugi::xml_node& root, std::vector<pugi::xml_node>& terms)
{
    // A term element is not entered, so a term nested inside another is not collected on its own;
    // its text stays part of the outer term's text.
    pugi::xml_node node = root.first_child();
    while (node) {
        const bool term = node.type() == pugi::node_element && nodeName(node) == "term";
        if (term) {
            terms.push_back(node);
        }
        node = nextBelow(root, node, !term);
    }
}

// The 语种 of a section written as "und" by export for a language without a code.
std::string undeterminedLanguage(const pugi::xml_node& section)
{
    constexpr std::string_view kPrefix = "语种：";
    for (const pugi::xml_node child : section.children()) {
        if (child.type() == pugi::node_element && nodeName(child) == "note") {
            const std::string note = textOf(child);
            // rfind at position 0 tests for the prefix; the rest of the note, trimmed, is the 语种.
            if (note.rfind(kPrefix, 0) == 0) {
                return std::string(Trim(std::string_view(note).substr(kPrefix.size())));
            }
        }
    }
    return {};
}

// What the XML parser found, in the program's words.
std::string parseFailure(pugi::xml_parse_status status)
{
    switch (status) {
    case pugi::status_end_element_mismatch:
        return "结束标记与开始标记不配对";
    case pugi::status_bad_end_element:
        return "结束标记有错";
    case pugi::status_bad_start_element:
        return "开始标记有错";
    case pugi::status_bad_attribute:
        return "属性有错";
    case pugi::status_bad_pcdata:
        return "文字中有不允许的字符";
    case pugi::status_bad_comment:
        return "注释没有结束";
    case pugi::status_bad_cdata:
        return "CDATA 段没有结束";
    case pugi::status_bad_pi:
    case pugi::status_bad_doctype:
    case pugi::status_unrecognized_tag:
        return "有无法识别的标记";
    // Every status without a case of its own, success included, gets the general message.
    default:
        return "结构不完整";
    }
}

int lineOfOffset(std::string_view text, std::ptrdiff_t offset, int firstLine)
{
    // The offset is clamped into the text, so a negative one gives firstLine; for text "a\nb",
    // offset 2 and firstLine 5 the result is 6.
    const auto end = static_cast<std::size_t>(
        std::clamp<std::ptrdiff_t>(offset, 0, static_cast<std::ptrdiff_t>(text.size())));
    return firstLine +
           static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

void readEntry(const EntryScanner::Entry& scanned, const std::vector<int>& badLines, TermFileContent& content)
{
    if (!scanned.closed) {
        content.addProblem(scanned.line, "条目没有结束标记");
        return;
    }
    const int lastLine =
        lineOfOffset(scanned.text, static_cast<std::ptrdiff_t>(scanned.text.size()), scanned.line);
    // badLines must be sorted ascending for lower_bound; the first bad line between the entry's
    // first and last line is reported and the whole entry skipped.
    const auto bad = std::lower_bound(badLines.begin(), badLines.end(), scanned.line);
    if (bad != badLines.end() && *bad <= lastLine) {
        content.addProblem(*bad, "有无法识别的字符");
        return;
    }
    pugi::xml_document doc;
    // Only this entry's text is parsed, so its XML errors cannot reach other entries.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(scanned.text.data(), scanned.text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        // the entry's first line finds it; the parser's line shows where it went wrong
        content.addProblem(scanned.line,
                           "条目的 XML 有错（第 " +
                               std::to_string(lineOfOffset(scanned.text, parsed.offset, scanned.line)) +
                               " 行：" + parseFailure(parsed.status) + "）");
        return;
    }
    const pugi::xml_node entry = doc.document_element();
    TermConcept concept_;
    concept_.line = scanned.line;
    concept_.category = subjectField(entry);
    // Only langSet (TBX 2) and langSec (TBX 3) children directly under the entry hold terms.
    for (const pugi::xml_node section : entry.children()) {
        const std::string_view name = nodeName(section);
        if (section.type() != pugi::node_element || (name != "langSet" && name != "langSec")) {
            continue;
        }
        const std::string code = languageOf(section);
        std::vector<pugi::xml_node> terms;
        findTerms(section, terms);
        // A section without a language code is reported only when it holds terms; an empty one
        // passes unreported.
        if (code.empty()) {
            if (!terms.empty()) {
                content.addProblem(lineOfOffset(scanned.text, section.offset_debug(), scanned.line),
                                   "语言区没有 xml:lang");
            }
            continue;
        }
        const bool chinese = IsChineseLanguage(code);
        // A Chinese code gives a 地域 through TermRegionOf and no 语种; any other code gives its 语种
        // through TermLanguageOf, and "und" without one falls back to the section's "语种：" note.
        std::string language = chinese ? std::string() : TermLanguageOf(code);
        if (!chinese && language.empty() && code == "und") {
            language = undeterminedLanguage(section);
        }
        const std::string region = chinese ? TermRegionOf(code) : std::string();
        for (const pugi::xml_node term : terms) {
            std::string text = textOf(term);
            // A term that is empty after trimming is skipped without a report.
            if (text.empty()) {
                continue;
            }
            // A term containing a NUL byte is reported at its own line and skipped.
            if (text.find('\0') != std::string::npos) {
                content.addProblem(lineOfOffset(scanned.text, term.offset_debug(), scanned.line),
                                   "术语中有空字符");
                continue;
            }
            if (chinese) {
                std::string own = termRegion(term);
                // A Chinese geographicalUsage on the term itself wins over the 地域 of the section's
                // code.
                concept_.chinese.push_back({own.empty() ? region : std::move(own), std::move(text)});
            } else if (!language.empty()) {
                concept_.foreign.push_back({language, std::move(text)});
            } else {
                // A term whose language gives no 语种 is only counted, which still keeps the concept
                // from being empty.
                ++concept_.otherLanguageTerms;
            }
        }
    }
    // No term of any language was found in any section.
    if (concept_.empty()) {
        content.addProblem(scanned.line, "条目中没有术语");
        return;
    }
    AddConceptRows(concept_, content);
}

} // namespace

void ReadTbxTerms(const DecodedTermText& text, TermFileContent& content, std::stop_token stop)
{
    EntryScanner scanner(text.text);
    EntryScanner::Entry entry;
    bool any = false;
    std::size_t entries = 0;
    while (scanner.next(entry)) {
        // The token is looked at only every 1024th entry; on a stop content.error is set and the
        // rows added so far stay in content.
        if (++entries % 1024 == 0 && stop.stop_requested()) {
            content.error = kTermReadStopped;
            return;
        }
        any = true;
        readEntry(entry, text.badLines, content);
    }
    // The error is set only when no entry was found at all; a martif or tbx root without entries
    // gives none.
    if (!any && scanner.root() != "martif" && scanner.root() != "tbx") {
        content.error = "不是 TBX 文件（没有 martif 或 tbx 根元素）";
    }
}

} // namespace lindora
