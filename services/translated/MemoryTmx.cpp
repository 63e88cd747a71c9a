/*
 * Converts the translation memory to and from TMX. ExportTmx streams the store's entries as XML
 * into a string buffer, writes it to an AtomicFile in chunks of about 256 KiB, and commits only
 * after the closing tags are written. ImportTmx opens a store import and runs a TmxReader over
 * libxml2's streaming reader. The reader tracks its place with flags and element depths, gathers
 * each <tu> into a Unit, and at </tu> adds one entry per usable source variant, paired with the
 * unit's simplified Chinese variant. Any error stops the read, and the import is then never
 * committed. TmxDate and ParseTmxDate convert between Unix seconds and the compact UTC form.
 */
#include "MemoryTmx.h"

#include "ServerLanguages.h"
#include "TranslationMemory.h"
#include "support/AtomicFile.h"

#include <charconv>
#include <ctime>
#include <libxml/xmlreader.h>
#include <vector>

namespace lindora::translated {

namespace {

// The property type that carries an entry's origin, matched on import.
constexpr std::string_view kOriginProperty = "x-origin";
// Export writes to the file each time the buffer reaches this size, so memory use stays near one
// chunk whatever the memory's size.
constexpr std::size_t kWriteChunk = 256 * 1024;

// &, < and > are always escaped. A quote, newline or tab is escaped only in attribute values,
// where an XML reader would otherwise normalise them (quotes would end the value; newline and tab
// would become spaces). For example, an attribute value a"b becomes a&quot;b.
void appendEscaped(std::string& out, std::string_view text, bool attribute)
{
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        case '\r':
            // a reader turns a bare CR (and CR LF) into LF: written as a reference it stays
            out += "&#13;";
            break;
        case '\n':
            out += attribute ? "&#10;" : "\n";
            break;
        case '\t':
            out += attribute ? "&#9;" : "\t";
            break;
        default:
            out += c;
        }
    }
}

std::string languageTag(std::string_view code)
{
    return LanguageTagOfServerCode(code);
}

} // namespace

// gmtime_r splits the time as UTC; 0 gives "19700101T000000Z". That is 16 characters, which fits
// the 32-byte buffer with its terminator.
std::string TmxDate(std::int64_t unixSeconds)
{
    const auto seconds = static_cast<std::time_t>(unixSeconds);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// The form is fixed: the digits at 0..3, 4..5 and 6..7 are the year, month and day, 'T' is at 8,
// the digits at 9..14 are the time, and 'Z' is at 15. Each field must be consumed whole by
// from_chars, so "20240131T093000Z" gives 2024, 1, 31, 9, 30, 0. A second of 60 passes the check,
// and timegm reads the fields as UTC.
std::optional<std::int64_t> ParseTmxDate(std::string_view text)
{
    if (text.size() != 16 || text[8] != 'T' || text[15] != 'Z') {
        return std::nullopt;
    }
    const auto number = [text](std::size_t at, std::size_t length, int& value) {
        const char* begin = text.data() + at;
        const auto [end, error] = std::from_chars(begin, begin + length, value);
        return error == std::errc() && end == begin + length;
    };
    std::tm utc{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!number(0, 4, year) || !number(4, 2, month) || !number(6, 2, day) || !number(9, 2, hour) ||
        !number(11, 2, minute) || !number(13, 2, second) || month < 1 || month > 12 || day < 1 || day > 31 ||
        hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    return static_cast<std::int64_t>(timegm(&utc));
}

bool ExportTmx(storage::MemoryStore& store, const std::string& path, std::optional<storage::MemoryOrigin> origin,
               std::size_t* units, std::string* error)
{
    // These are the distinct source languages of the entries being exported (one origin, or all),
    // asked for before any entry is written.
    const auto languages = store.languages(origin, error);
    if (!languages) {
        return false;
    }
    // One source language names the file's; several make it "*all*", and each unit names its own.
    const bool oneLanguage = languages->size() == 1;
    const std::string sourceLanguage = oneLanguage ? languageTag(languages->front()) : "*all*";

    // Chunks go to the AtomicFile as they fill, and only commit() finishes the file at path.
    AtomicFile file(path);
    std::string out;
    // The slack beyond one chunk is room for the unit that crosses the limit.
    out.reserve(kWriteChunk + 4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<tmx version=\"1.4\">\n"
           "  <header creationtool=\"lindora-translated\" creationtoolversion=\"" LINDORA_VERSION "\""
           " segtype=\"paragraph\" o-tmf=\"lindora-memory\" adminlang=\"en\" srclang=\"";
    appendEscaped(out, sourceLanguage, true);
    out += "\" datatype=\"plaintext\"/>\n  <body>\n";
    std::size_t written = 0;
    // The lambda returns false only when a chunk cannot be written.
    const bool read = store.entries(
        origin,
        [&](const storage::MemoryEntry& entry) {
            const std::string tag = languageTag(entry.language);
            out += "    <tu";
            // With several source languages the header says "*all*", so each unit carries its own
            // srclang.
            if (!oneLanguage) {
                out += " srclang=\"";
                appendEscaped(out, tag, true);
                out += "\"";
            }
            out += " creationdate=\"" + TmxDate(entry.created) + "\" changedate=\"" + TmxDate(entry.changed) + "\"";
            // lastusagedate is written only for entries that have one; on import its absence
            // leaves lastUsed empty again.
            if (entry.lastUsed) {
                out += " lastusagedate=\"" + TmxDate(*entry.lastUsed) + "\"";
            }
            out += " usagecount=\"" + std::to_string(entry.useCount) + "\">\n";
            out += "      <prop type=\"x-origin\">";
            out += storage::OriginName(entry.origin);
            out += "</prop>\n      <tuv xml:lang=\"";
            appendEscaped(out, tag, true);
            out += "\">\n        <seg>";
            appendEscaped(out, entry.source, false);
            out += "</seg>\n      </tuv>\n      <tuv xml:lang=\"";
            // The second variant is always the fixed target tag, whatever the source language.
            out += kTargetLanguageTag;
            out += "\">\n        <seg>";
            appendEscaped(out, entry.target, false);
            out += "</seg>\n      </tuv>\n    </tu>\n";
            ++written;
            // Clearing after each successful write keeps the buffer at its reserved capacity.
            if (out.size() >= kWriteChunk) {
                if (!file.write(out)) {
                    return false;
                }
                out.clear();
            }
            return true;
        },
        error);
    if (!read) {
        return false;
    }
    // The closing tags go out with the last, partly filled chunk, just before commit.
    out += "  </body>\n</tmx>\n";
    if (!file.write(out) || !file.commit()) {
        if (error) {
            *error = "cannot write " + path + ": " + file.why();
        }
        return false;
    }
    // The count is reported only after commit has succeeded.
    if (units) {
        *units = written;
    }
    return true;
}

namespace {

// What a <tu> holds while it is read.
struct Unit {
    // This is the line of the <tu> start tag, so errors found at </tu> point to where the unit
    // began.
    int line = 0;
    // The optional fields stay empty when the attribute or property is missing; store() then fills
    // them from defaults.
    std::optional<storage::MemoryOrigin> origin;
    std::optional<std::int64_t> created;
    std::optional<std::int64_t> changed;
    std::optional<std::int64_t> lastUsed;
    std::int64_t useCount = 0;
    struct Variant {
        std::string language;
        std::string text;
    };
    // Variants are kept in document order; store() takes the first simplified Chinese one as the
    // translation.
    std::vector<Variant> variants;
};

// The first problem libxml2 reports, with its line.
struct ParseError {
    int line = 0;
    std::string message;
};

// Only the first problem at error level or above is kept; warnings are ignored. Trailing newlines
// and spaces are trimmed so the message fits on one line.
void collectError(void* context, const xmlError* problem)
{
    auto* first = static_cast<ParseError*>(context);
    if (!problem || !first->message.empty() || problem->level < XML_ERR_ERROR) {
        return;
    }
    first->line = problem->line;
    first->message = problem->message ? problem->message : "malformed XML";
    while (!first->message.empty() && (first->message.back() == '\n' || first->message.back() == ' ')) {
        first->message.pop_back();
    }
}

// An attribute that is missing and one that is empty both give "". hasAttribute tells them apart,
// so an empty date attribute is reported rather than ignored.
std::string attribute(xmlTextReaderPtr reader, const char* name)
{
    xmlChar* value = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

bool hasAttribute(xmlTextReaderPtr reader, const char* name)
{
    xmlChar* value = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(name));
    xmlFree(value);
    return value != nullptr;
}

// Inline elements whose content is the original document's code, not text.
bool isInlineCode(std::string_view name)
{
    // Their content is markup of the source document, so inside a <seg> it is skipped, not
    // appended.
    return name == "bpt" || name == "ept" || name == "ph" || name == "it" || name == "ut" || name == "sub";
}

// Holds the parser state between libxml2 reader callbacks. The flags say which of tmx, body, tu,
// tuv, seg or the origin prop is open, and m_unit collects the current unit until its end tag.
class TmxReader final {
public:
    TmxReader(storage::MemoryImport& import, storage::MemoryOrigin defaultOrigin, std::int64_t now,
              TmxImportReport& report)
        : m_import(import), m_defaultOrigin(defaultOrigin), m_now(now), m_report(report)
    {}

    // False and a reason ("line N: ...") when the file is malformed or cannot be read.
    bool read(const std::string& path, std::string* error)
    {
        // No network, no DTD, no entity substitution: a file cannot make the reader
        // fetch or expand anything.
        xmlTextReaderPtr reader = xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOCDATA);
        // The error text is set through fail() before the reader exists, so no handler needs to be
        // cleaned up.
        if (!reader) {
            return fail(error, 0, "cannot open the file");
        }
        ParseError problem;
        // Parser problems are gathered into problem rather than printed, and they are checked
        // after the loop.
        xmlTextReaderSetStructuredErrorHandler(
            reader, [](void* context, xmlErrorPtr e) { collectError(context, e); }, &problem);
        int rc = 0;
        bool ok = true;
        // xmlTextReaderRead gives 1 for each node, 0 at the end and -1 on error. The loop also
        // stops at the first node that the reader's own rules reject.
        while (ok && (rc = xmlTextReaderRead(reader)) == 1) {
            ok = node(reader, error);
        }
        // A collected error fails the read even when the reader reached the end normally.
        if (ok && (rc < 0 || !problem.message.empty())) {
            ok = fail(error, problem.line ? problem.line : xmlTextReaderGetParserLineNumber(reader),
                      problem.message.empty() ? "malformed XML" : problem.message);
        }
        if (ok && !m_sawRoot) {
            ok = fail(error, 1, "no <tmx> element");
        }
        if (ok && !m_sawBody) {
            ok = fail(error, xmlTextReaderGetParserLineNumber(reader), "no <body> element");
        }
        // This is the single exit point, so the reader is freed on every path.
        xmlFreeTextReader(reader);
        return ok;
    }

private:
    // Always returns false, so callers can write return fail(...). A line of 0 or less drops the
    // "line N:" prefix.
    bool fail(std::string* error, int line, const std::string& reason)
    {
        if (error) {
            *error = (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + reason;
        }
        return false;
    }

    bool node(xmlTextReaderPtr reader, std::string* error)
    {
        const int type = xmlTextReaderNodeType(reader);
        const int depth = xmlTextReaderDepth(reader);
        // the node's own line: the parser may already be further on
        const xmlNodePtr current = xmlTextReaderCurrentNode(reader);
        // xmlGetLineNo gives the start line of the current node; the parser's own line is used
        // only when that is unknown.
        const long nodeLine = current ? xmlGetLineNo(current) : -1;
        const int line = nodeLine > 0 ? static_cast<int>(nodeLine) : xmlTextReaderGetParserLineNumber(reader);
        // In skip mode every node is ignored until the end element at the depth where skipping
        // began. Deeper elements, even ones with the same name, do not end it.
        if (m_skipDepth >= 0) {
            // inside inline code or an element the format leaves to its writer
            if (type == XML_READER_TYPE_END_ELEMENT && depth == m_skipDepth) {
                m_skipDepth = -1;
            }
            return true;
        }
        // Predefined entities arrive already expanded as text. Any other entity shows up here as a
        // reference node, because substitution is off.
        if (type == XML_READER_TYPE_ENTITY_REFERENCE) {
            return fail(error, line, "entity references are not read (only &amp; &lt; &gt; &quot; &apos;)");
        }
        const char* rawName = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader));
        const std::string_view name = rawName ? rawName : "";
        // The reader gives no end node for an empty element like <seg/>, which is why the element
        // branch calls endElement itself.
        const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;

        // A segment's text can arrive as several nodes (text, CDATA, whitespace), so it is
        // appended. Whitespace counts too, so spacing inside a <seg> survives.
        if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
            type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE || type == XML_READER_TYPE_WHITESPACE) {
            const char* value = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader));
            if (m_inSeg && value) {
                m_unit.variants.back().text += value;
            } else if (m_inOriginProp && value) {
                m_propText += value;
            }
            return true;
        }
        if (type == XML_READER_TYPE_ELEMENT) {
            return startElement(reader, name, depth, line, empty, error) &&
                   (!empty || endElement(name, line, error));
        }
        if (type == XML_READER_TYPE_END_ELEMENT) {
            return endElement(name, line, error);
        }
        return true;
    }

    bool startElement(xmlTextReaderPtr reader, std::string_view name, int depth, int line, bool empty,
                      std::string* error)
    {
        // The document element must be <tmx>; any other root fails at once.
        if (depth == 0) {
            if (name != "tmx") {
                return fail(error, line, "not a TMX file: the root element is <" + std::string(name) + ">");
            }
            m_sawRoot = true;
            return true;
        }
        // Elements other than inline codes, such as <hi>, leave m_inSeg set, so their text joins
        // the segment. An empty inline code like <ph/> is simply dropped.
        if (m_inSeg) {
            // <hi> marks text that stays; inline codes go with their content
            if (isInlineCode(name) && !empty) {
                m_skipDepth = depth;
            }
            return true;
        }
        // The depths pin the structure: body at 1, tu at 2, tuv and prop at 3, seg at 4.
        if (depth == 1 && name == "body") {
            m_sawBody = true;
            m_inBody = true;
            return true;
        }
        if (m_inBody && depth == 2 && name == "tu") {
            // The unit is reset here, so nothing from the previous <tu> carries over.
            m_unit = Unit{};
            m_unit.line = line;
            m_inUnit = true;
            return unitAttributes(reader, line, error);
        }
        if (m_inUnit && depth == 3 && name == "tuv") {
            std::string language = attribute(reader, "xml:lang");
            if (language.empty()) {
                language = attribute(reader, "lang"); // TMX 1.1
            }
            if (language.empty()) {
                return fail(error, line, "<tuv> without xml:lang");
            }
            // The variant starts with empty text, and <seg> text is appended to the last variant.
            m_unit.variants.push_back({std::move(language), {}});
            m_inVariant = true;
            m_variantHasSeg = false;
            return true;
        }
        if (m_inVariant && depth == 4 && name == "seg") {
            if (m_variantHasSeg) {
                return fail(error, line, "<tuv> with more than one <seg>");
            }
            m_variantHasSeg = true;
            // An empty <seg/> still counts as the variant's segment; its text stays "".
            m_inSeg = !empty;
            return true;
        }
        if (m_inUnit && depth == 3 && name == "prop") {
            // Other props are neither collected nor skipped. Their text is ignored because neither
            // flag is set, and their end tag matches no branch in endElement.
            m_inOriginProp = attribute(reader, "type") == kOriginProperty && !empty;
            m_propText.clear();
            return true;
        }
        // A unit element that the depth checks above did not place is an error, not skipped; <seg>
        // directly inside <tu> is one example.
        if (name == "tu" || name == "tuv" || name == "seg") {
            return fail(error, line, "<" + std::string(name) + "> out of place");
        }
        // <header>, <note>, <ude>, and whatever a writer adds: read past
        if (!empty) {
            // Empty elements have no end node, so only non-empty ones enter skip mode.
            m_skipDepth = depth;
        }
        return true;
    }

    bool unitAttributes(xmlTextReaderPtr reader, int line, std::string* error)
    {
        for (const auto& [name, field] : {std::pair{"creationdate", &m_unit.created},
                                          std::pair{"changedate", &m_unit.changed},
                                          std::pair{"lastusagedate", &m_unit.lastUsed}}) {
            // A missing attribute leaves the field empty; one that is present must parse, and an
            // empty value fails.
            if (!hasAttribute(reader, name)) {
                continue;
            }
            const std::string value = attribute(reader, name);
            *field = ParseTmxDate(value);
            if (!*field) {
                return fail(error, line, std::string(name) + " \"" + value.substr(0, 40) +
                                             "\" is not a date such as 20240131T093000Z");
            }
        }
        if (hasAttribute(reader, "usagecount")) {
            const std::string value = attribute(reader, "usagecount");
            // The whole string must be a non-negative integer: "12" passes, while "12x", "-3" and
            // "" fail.
            const auto [end, problem] = std::from_chars(value.data(), value.data() + value.size(), m_unit.useCount);
            if (problem != std::errc() || end != value.data() + value.size() || m_unit.useCount < 0) {
                return fail(error, line, "usagecount \"" + value.substr(0, 40) + "\" is not a count");
            }
        }
        return true;
    }

    bool endElement(std::string_view name, int line, std::string* error)
    {
        // The order matters: while in a segment, every end except </seg> belongs to an element
        // like <hi>, because inline codes end inside skip mode.
        if (m_inSeg && name == "seg") {
            m_inSeg = false;
        } else if (m_inSeg) {
            return true; // the end of a <hi>
        } else if (m_inVariant && name == "tuv") {
            m_inVariant = false;
            if (!m_variantHasSeg) {
                return fail(error, line, "<tuv> without <seg>");
            }
        } else if (m_inOriginProp && name == "prop") {
            m_inOriginProp = false;
            // Only the values that ParseOrigin accepts pass; anything else fails the whole import.
            m_unit.origin = storage::ParseOrigin(m_propText);
            if (!m_unit.origin) {
                return fail(error, line, "x-origin \"" + m_propText.substr(0, 40) + "\" is not machine or reviewed");
            }
        } else if (m_inUnit && name == "tu") {
            m_inUnit = false;
            // A <tu> with no <tuv> is an error; one that lacks only a usable Chinese variant is
            // skipped in store().
            if (m_unit.variants.empty()) {
                return fail(error, m_unit.line, "<tu> without <tuv>");
            }
            return store(error);
        } else if (m_inBody && name == "body") {
            m_inBody = false;
        }
        return true;
    }

    // Skips are counted per reason text, so repeated reasons add up under a single key.
    void skip(const std::string& reason) { ++m_report.skipped[reason]; }

    bool store(std::string* error)
    {
        // Every <tu> that reaches here is counted, even when all of its variants are skipped.
        ++m_report.units;
        const Unit::Variant* target = nullptr;
        for (const Unit::Variant& variant : m_unit.variants) {
            if (ChineseScriptOfLanguageTag(variant.language) == ChineseScript::Simplified) {
                target = &variant;
                break;
            }
        }
        if (!target) {
            skip("no simplified Chinese <tuv>");
            return true;
        }
        if (!IsStorableSegment(target->text)) {
            skip("empty Chinese <seg>");
            return true;
        }
        storage::MemoryEntry entry;
        entry.target = target->text;
        // When a date is missing, changed falls back to created, which falls back to now. So a
        // unit with only a creationdate gets that date for both.
        entry.origin = m_unit.origin.value_or(m_defaultOrigin);
        entry.created = m_unit.created.value_or(m_now);
        entry.changed = m_unit.changed.value_or(entry.created);
        entry.lastUsed = m_unit.lastUsed;
        entry.useCount = m_unit.useCount;
        // One entry is added per source variant. A unit with en, de, zh-CN and zh-TW gives two
        // entries, and zh-TW is passed over without being counted as a skip.
        for (const Unit::Variant& variant : m_unit.variants) {
            if (&variant == target) {
                continue;
            }
            if (ChineseScriptOfLanguageTag(variant.language) != ChineseScript::NotChinese) {
                continue; // another Chinese form of the translation
            }
            const std::optional<std::string> code = ServerCodeOfLanguageTag(variant.language);
            if (!code) {
                // The reason key holds at most 20 characters of the tag.
                skip("language " + variant.language.substr(0, 20));
                continue;
            }
            if (!IsStorableSegment(variant.text)) {
                skip("empty or control characters in <seg>");
                continue;
            }
            entry.language = *code;
            entry.source = variant.text;
            bool replaced = false;
            std::string why;
            if (!m_import.add(entry, &replaced, &why)) {
                // A store error aborts the whole read, and with it the import.
                return fail(error, m_unit.line, why);
            }
            ++(replaced ? m_report.replaced : m_report.added);
        }
        return true;
    }

    storage::MemoryImport& m_import;
    storage::MemoryOrigin m_defaultOrigin;
    std::int64_t m_now;
    TmxImportReport& m_report;

    bool m_sawRoot = false;
    bool m_sawBody = false;
    bool m_inBody = false;
    bool m_inUnit = false;
    bool m_inVariant = false;
    bool m_variantHasSeg = false;
    bool m_inSeg = false;
    bool m_inOriginProp = false;
    // -1 means the reader is not skipping; otherwise it is the depth of the element being read
    // past.
    int m_skipDepth = -1;
    std::string m_propText;
    Unit m_unit;
};

} // namespace

bool ImportTmx(storage::MemoryStore& store, const std::string& path, storage::MemoryOrigin defaultOrigin,
               std::int64_t now, TmxImportReport* report, std::string* error)
{
    // Counting goes into a local report, so the caller's report is changed only after a successful
    // commit.
    TmxImportReport counted;
    std::unique_ptr<storage::MemoryImport> import = store.beginImport(error);
    if (!import) {
        return false;
    }
    TmxReader reader(*import, defaultOrigin, now, counted);
    // all or nothing: a failure leaves the import uncommitted, and its end rolls it back
    if (!reader.read(path, error) || !import->commit(error)) {
        return false;
    }
    if (report) {
        *report = std::move(counted);
    }
    return true;
}

} // namespace lindora::translated
