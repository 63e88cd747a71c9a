/*
 * Turns term rows into TBX, CSV or TSV text by appending each row to one buffer, which is handed
 * to the output callback in pieces. begin() clears the buffer and adds the TBX head or the
 * delimited header row. Each write() appends a row and passes the buffer on once it is large
 * enough, and end() adds the TBX tail and passes on the rest, so the three must be called in that
 * order. XmlText escapes every value placed in TBX, and appendField quotes the delimited values.
 */
#include "dictionary/TermFileWriter.h"

#include "dictionary/TermLanguages.h"
#include "support/Strings.h"
#include "support/Text.h"

#include <algorithm>

namespace lindora {

namespace {

// Once the buffer holds this many bytes after a row, write() passes it to the output and starts
// again, so the text held at one time stays near 256 KiB plus one row, however many rows there
// are.
constexpr std::size_t kFlushBytes = 256 * 1024;

constexpr std::string_view kTbxHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<tbx type=\"TBX-Basic\" style=\"dca\" xml:lang=\"zh-CN\" xmlns=\"urn:iso:std:iso:30042:ed-2\">\n"
    "  <tbxHeader>\n"
    "    <fileDesc>\n"
    "      <sourceDesc>\n"
    "        <p>Lindora 词汇表</p>\n"
    "      </sourceDesc>\n"
    "    </fileDesc>\n"
    "  </tbxHeader>\n"
    "  <text>\n"
    "    <body>\n";
constexpr std::string_view kTbxTail = "    </body>\n  </text>\n</tbx>\n";

constexpr std::string_view kHeader[] = {"单词", "词义", "语种", "类别", "地域"};

// The meanings of a 词义 as separate terms, when splitting at "/" gives them back
// exactly when joined again; else the 词义 as one term.
std::vector<std::string_view> meanings(std::string_view meaning)
{
    // The split is kept only when every piece is non-empty, has no surrounding spaces and differs
    // from the pieces before it. So "银行/河岸" gives two terms, while "a//b", "a / b" and "a/a" each
    // stay one term. The views point into meaning, so the result is valid only while that text
    // lives.
    std::vector<std::string_view> pieces = Split(meaning, "/");
    if (pieces.size() > 1) {
        bool clean = true;
        for (std::size_t i = 0; i < pieces.size() && clean; ++i) {
            clean = !pieces[i].empty() && Trim(pieces[i]) == pieces[i] &&
                    std::find(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(i), pieces[i]) ==
                        pieces.begin() + static_cast<std::ptrdiff_t>(i);
        }
        if (clean) {
            return pieces;
        }
    }
    return {meaning};
}

bool needsQuotes(std::string_view value, char delimiter)
{
    // CSV quotes a value that holds the delimiter, a quote or a line break; for example, a,b is
    // written as "a,b".
    if (delimiter == ',') {
        return value.find_first_of(",\"\r\n") != std::string_view::npos;
    }
    // a TSV value is quoted only where it could not be read otherwise
    return value.find_first_of("\t\r\n") != std::string_view::npos ||
           (!value.empty() && value.front() == '"');
}

void appendField(std::string& out, std::string_view value, char delimiter)
{
    if (!needsQuotes(value, delimiter)) {
        out += value;
        return;
    }
    // Inside quotes each quote is doubled, so a"b becomes "a""b".
    out += '"';
    for (const char c : value) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
}

} // namespace

std::string XmlText(std::string_view text, bool attribute)
{
    // Invalid UTF-8 is repaired first, so the escaping below always works on repaired text.
    const std::string valid = IsValidUtf8(text) ? std::string(text) : RepairUtf8(text);
    std::string out;
    out.reserve(valid.size() + 16);
    for (const char c : valid) {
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
        // An XML reader would turn a literal CR into a line feed when it normalizes line ends, so
        // a CR is always written as a reference.
        case '\r':
            out += "&#13;";
            break;
        case '\n':
            out += attribute ? "&#10;" : "\n";
            break;
        case '\t':
            out += attribute ? "&#9;" : "\t";
            break;
        default:
            // XML 1.0 has no way to write the other control characters
            if (static_cast<unsigned char>(c) >= 0x20) {
                out += c;
            }
        }
    }
    return out;
}

TermFileWriter::TermFileWriter(TermFileFormat format, Output output)
    : m_format(format), m_output(std::move(output))
{}

void TermFileWriter::begin()
{
    m_buffer.clear();
    if (m_format == TermFileFormat::Tbx) {
        m_buffer += kTbxHead;
    } else {
        const char delimiter = m_format == TermFileFormat::Csv ? ',' : '\t';
        if (m_format == TermFileFormat::Csv) {
            m_buffer += "\xEF\xBB\xBF";
        }
        for (std::size_t i = 0; i < std::size(kHeader); ++i) {
            if (i > 0) {
                m_buffer += delimiter;
            }
            m_buffer += kHeader[i];
        }
        m_buffer += "\r\n";
    }
}

void TermFileWriter::write(const TermRow& row)
{
    if (m_format == TermFileFormat::Tbx) {
        writeTbx(row);
    } else {
        writeDelimited(row, m_format == TermFileFormat::Csv ? ',' : '\t');
    }
    ++m_rows;
    if (m_buffer.size() >= kFlushBytes) {
        m_output(m_buffer);
        m_buffer.clear();
    }
}

void TermFileWriter::end()
{
    if (m_format == TermFileFormat::Tbx) {
        m_buffer += kTbxTail;
    }
    m_output(m_buffer);
    m_buffer.clear();
}

void TermFileWriter::writeTbx(const TermRow& row)
{
    const TermFields& f = row.fields;
    std::string& out = m_buffer;
    out += "      <conceptEntry id=\"c";
    // The id is the row's 编号 when that is positive, and otherwise its position counted from one,
    // because m_rows is raised only after this call: the third row written without a number gets
    // "c3".
    out += std::to_string(row.number > 0 ? row.number : static_cast<int>(m_rows + 1));
    out += "\">\n";
    if (!f.category.empty()) {
        out += "        <descrip type=\"subjectField\">";
        out += XmlText(f.category);
        out += "</descrip>\n";
    }
    const std::string code = TermLanguageCode(f.language);
    out += "        <langSec xml:lang=\"";
    out += code.empty() ? "und" : code;
    out += "\">\n";
    // The note is added only when the name has no code; an empty 语种 gives "und" and no note.
    if (code.empty() && !f.language.empty()) {
        out += "          <note>语种：";
        out += XmlText(f.language);
        out += "</note>\n";
    }
    out += "          <termSec>\n            <term>";
    out += XmlText(f.word);
    out += "</term>\n          </termSec>\n        </langSec>\n";
    const std::string chinese = ChineseCodeForRegion(f.region);
    out += "        <langSec xml:lang=\"";
    out += chinese.empty() ? "zh" : chinese;
    out += "\">\n";
    for (const std::string_view meaning : meanings(f.meaning)) {
        out += "          <termSec>\n            <term>";
        out += XmlText(meaning);
        out += "</term>\n";
        // When the 地域 has no Chinese code, it is repeated as a note in the termSec of every
        // meaning, unless it is blank after trimming.
        if (chinese.empty() && !Trim(f.region).empty()) {
            out += "            <termNote type=\"geographicalUsage\">";
            out += XmlText(f.region);
            out += "</termNote>\n";
        }
        out += "          </termSec>\n";
    }
    out += "        </langSec>\n      </conceptEntry>\n";
}

void TermFileWriter::writeDelimited(const TermRow& row, char delimiter)
{
    const TermFields& f = row.fields;
    const std::string_view values[] = {f.word, f.meaning, f.language, f.category, f.region};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        if (i > 0) {
            m_buffer += delimiter;
        }
        appendField(m_buffer, values[i], delimiter);
    }
    m_buffer += "\r\n";
}

} // namespace lindora
