/*
 * Streams one XML part of a .docx from a pull source through a growable buffer and turns it into
 * plain text: paragraphs and rows end in CR LF, cells are tab-joined, the content of skipped
 * elements is dropped and entities are decoded. DocxScanner::run alternates between markup and
 * character data. The markup drives a skip depth, a count of open text runs and stacks of rows and
 * cells, and, when refs is given, records header and footer references per section.
 * DocxPartXmlToText first converts a part that is not UTF-8, then feeds it through MemorySource to
 * ScanDocxPart, which sizes the buffers and words the errors for the user.
 */
#include "documents/DocxScanner.h"

#include "documents/TextDecoding.h"
#include "support/Text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace lindora {

namespace {

// One piece of markup (a tag, a comment) beyond this is not Word's output.
constexpr std::size_t kMaxMarkupBytes = std::size_t(64) << 20;

// Drops a namespace prefix: "w:p" gives "p", and a name without a colon is returned unchanged.
std::string_view LocalName(std::string_view name)
{
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Elements whose content is not part of the visible main text: properties,
// deleted revisions, field instructions, drawings and text boxes (other
// stories), and the fallback copy of alternate content.
bool IsSkipped(std::string_view n)
{
    // Switching on the first letter keeps each name to a few comparisons; an empty name maps to
    // '\0' and is never skipped.
    switch (n.empty() ? '\0' : n[0]) {
    case 'p':
        return n == "pPr" || n == "pict";
    case 'r':
        return n == "rPr" || n == "rt" || n == "rubyPr";
    case 'd':
        return n == "delText" || n == "del" || n == "drawing" || n == "delInstrText";
    case 'i':
        return n == "instrText";
    case 'm':
        return n == "moveFrom";
    case 'o':
        return n == "object";
    case 't':
        return n == "txbxContent" || n == "tblPr" || n == "tblGrid" || n == "trPr" || n == "tcPr";
    case 'F':
        return n == "Fallback";
    case 'f':
        return n == "fldData";
    case 's':
        return n == "sdtPr" || n == "sdtEndPr" || n == "sectPr";
    default:
        return false;
    }
}

// A character reference in the text; zero and values past Unicode stand for
// U+FFFD rather than ending or breaking the text.
void AppendReference(std::string& out, unsigned long cp)
{
    AppendUtf8(out, cp == 0 || cp > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(cp));
}

int HeaderFooterRank(bool header, std::string_view type)
{
    // Ranks: even header 0, default header 1, even footer 2, default footer 3, first header 4,
    // first footer 5. Any other type, including a missing attribute (empty), counts as default;
    // for example, a default footer gives 2 + 1 = 3.
    const int kind = type == "even" ? 0 : type == "first" ? 2 : 1;
    return kind == 2 ? (header ? 4 : 5) : (header ? 0 : 2) + kind;
}

// The value of the attribute with the local name `local` in a start tag.
std::string AttributeValue(std::string_view tag, std::string_view local)
{
    // Attributes start after the first blank that follows the element name; a tag without blanks
    // has none. An attribute that is absent and one whose value is empty both give an empty
    // string.
    std::size_t i = tag.find_first_of(" \t\r\n");
    while (i != std::string_view::npos && i < tag.size()) {
        const std::size_t nameStart = tag.find_first_not_of(" \t\r\n", i);
        if (nameStart == std::string_view::npos)
            break;
        const std::size_t eq = tag.find('=', nameStart);
        if (eq == std::string_view::npos)
            break;
        const std::size_t quote = tag.find_first_of("\"'", eq);
        if (quote == std::string_view::npos)
            break;
        // The value ends at the next copy of whichever quote opened it, so a value may hold the
        // other kind of quote.
        const std::size_t close = tag.find(tag[quote], quote + 1);
        if (close == std::string_view::npos)
            break;
        std::string_view name = tag.substr(nameStart, eq - nameStart);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.remove_suffix(1);
        if (LocalName(name) == local)
            return std::string(tag.substr(quote + 1, close - quote - 1));
        i = close + 1;
    }
    return {};
}

// Turns the markup of the main part into text as it streams by. Only element
// names matter to the text, so this is a scanner of tags and character data,
// not a full XML parser; the document's structure is followed with a skip
// depth and a stack of table rows.
class DocxScanner final {
public:
    // `refs`, when given, collects the headers and footers the sections name;
    // a part that is not the main part (`isMainPart` false) has no body.
    DocxScanner(DocxSource source, std::size_t chunkSize, std::string& out, bool isMainPart = true,
                std::vector<HeaderFooterRef>* refs = nullptr)
        : m_source(std::move(source)), m_chunk(std::max<std::size_t>(chunkSize, 1)), m_out(out),
          m_isMainPart(isMainPart), m_refs(refs)
    {}

    // Empty on success, else what went wrong.
    std::string run()
    {
        // The buffer starts at the chunk size and only doubles through fill(true).
        m_buffer.resize(m_chunk);
        while (true) {
            // Refilling while fewer than 16 bytes remain before the end ensures that prefixes such
            // as "<![CDATA[" are fully present for startsWith; a split prefix would otherwise be
            // parsed as an ordinary tag.
            if (m_begin == m_end || (m_end - m_begin < 16 && !m_eof)) {
                if (!fill())
                    return m_error;
                // Still empty after a fill means the end of input with nothing left to scan.
                if (m_begin == m_end)
                    break;
            }
            if (m_buffer[m_begin] == '<') {
                const std::size_t close = markupEnd();
                if (close == std::string::npos) {
                    if (m_eof)
                        return "标记不完整";
                    if (m_end - m_begin > kMaxMarkupBytes)
                        return "标记过长";
                    // Compacting, and doubling if the buffer is full, lets one long tag or comment
                    // grow up to kMaxMarkupBytes.
                    if (!fill(true))
                        return m_error;
                    continue;
                }
                markup(std::string_view(m_buffer.data() + m_begin, close - m_begin));
                m_begin = close;
            } else {
                const char* start = m_buffer.data() + m_begin;
                const void* lt = std::memchr(start, '<', m_end - m_begin);
                std::size_t stop =
                    lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - m_buffer.data()) : m_end;
                // Bytes held back stay unread for the next pass: a trailing '&' with no ';' yet,
                // or a trailing CR whose LF may follow. A CR and an LF split across passes would
                // otherwise give two line breaks.
                if (!lt && !m_eof) {
                    // Keep an entity or a CR that the next piece may complete.
                    const std::size_t amp = lastUnfinishedEntity(m_begin, stop);
                    if (amp != std::string::npos)
                        stop = amp;
                    else if (stop > m_begin && m_buffer[stop - 1] == '\r')
                        --stop;
                    // Everything was held back, so more input is read before trying again.
                    if (stop == m_begin) {
                        if (!fill(true))
                            return m_error;
                        continue;
                    }
                }
                // Character data outside a text run, or inside skipped content, is consumed but
                // discarded.
                if (m_inText > 0 && m_skip == 0)
                    text(std::string_view(m_buffer.data() + m_begin, stop - m_begin));
                m_begin = stop;
            }
        }
        // Only the main part must contain a body element; headers and footers have none.
        if (m_isMainPart && !m_sawBody)
            return "文档没有正文部分";
        return {};
    }

private:
    // Moves the unread bytes to the front and reads more. With `grow`, makes
    // room when the buffer is full of one unfinished piece.
    bool fill(bool grow = false)
    {
        // At end of input nothing is read; run sees m_begin == m_end and stops.
        if (m_eof)
            return true;
        if (m_begin > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
            m_end -= m_begin;
            m_begin = 0;
        }
        // The buffer doubles only when, after compaction, it is entirely one unfinished piece.
        if (grow && m_end == m_buffer.size())
            m_buffer.resize(m_buffer.size() * 2);
        // A full buffer without grow is left as it is for the caller to consume.
        if (m_end == m_buffer.size())
            return true;
        // The source returns the number of bytes copied, 0 at the end and a negative value on
        // failure.
        const long long got = m_source(m_buffer.data() + m_end, m_buffer.size() - m_end);
        if (got < 0) {
            m_error = "读取失败";
            return false;
        }
        if (got == 0)
            m_eof = true;
        m_end += static_cast<std::size_t>(got);
        m_total += static_cast<std::size_t>(got);
        // Caps the total read from the source, not the buffer size.
        if (m_total > kMaxDocxPartBytes) {
            m_error = "文档过大";
            return false;
        }
        return true;
    }

    bool startsWith(std::size_t at, std::string_view s) const
    {
        // Fewer than s.size() unread bytes means false, so nothing past m_end is compared.
        return m_end - at >= s.size() && std::memcmp(m_buffer.data() + at, s.data(), s.size()) == 0;
    }

    std::size_t find(std::size_t from, std::string_view s) const
    {
        const std::string_view hay(m_buffer.data() + from, m_end - from);
        const std::size_t at = hay.find(s);
        // Returns the index one past the match: searching "<!--x-->" for "-->" from 4 gives 8, the
        // markup's full length.
        return at == std::string_view::npos ? std::string::npos : from + at + s.size();
    }

    // One past the end of the markup at m_begin, or npos when not all here.
    std::size_t markupEnd() const
    {
        if (startsWith(m_begin, "<!--"))
            return find(m_begin + 4, "-->");
        if (startsWith(m_begin, "<![CDATA["))
            return find(m_begin + 9, "]]>");
        if (startsWith(m_begin, "<?"))
            return find(m_begin + 2, "?>");
        // Quotes are tracked because an attribute value may contain '>'.
        char quote = 0;
        for (std::size_t i = m_begin + 1; i < m_end; ++i) {
            const char c = m_buffer[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i + 1;
            }
        }
        return std::string::npos;
    }

    std::size_t lastUnfinishedEntity(std::size_t from, std::size_t to) const
    {
        // Looks back at most 12 bytes from the end. A ';' met first means the last entity is
        // complete: "a&amp" gives the index of '&', while "a&amp;b" gives npos.
        const std::size_t window = std::min<std::size_t>(to - from, 12);
        for (std::size_t i = to; i > to - window; --i) {
            const char c = m_buffer[i - 1];
            if (c == ';')
                return std::string::npos;
            if (c == '&')
                return i - 1;
        }
        return std::string::npos;
    }

    void markup(std::string_view m)
    {
        if (m.starts_with("<![CDATA[")) {
            if (m_inText > 0 && m_skip == 0)
                appendRaw(m.substr(9, m.size() - 12));
            return;
        }
        // Comments, declarations and processing instructions add nothing to the text.
        if (m.starts_with("<!") || m.starts_with("<?"))
            return;
        const bool closing = m.size() > 1 && m[1] == '/';
        // A tag ending in "/>", such as "<w:br/>", is an empty element and has no end tag.
        const bool empty = !closing && m.size() >= 2 && m[m.size() - 2] == '/';
        std::size_t nameStart = closing ? 2 : 1;
        std::size_t nameEnd = nameStart;
        while (nameEnd < m.size() && m[nameEnd] != '>' && m[nameEnd] != '/' && m[nameEnd] != ' ' &&
               m[nameEnd] != '\t' && m[nameEnd] != '\r' && m[nameEnd] != '\n')
            ++nameEnd;
        const std::string_view name = LocalName(m.substr(nameStart, nameEnd - nameStart));
        if (m_refs) {
            // Sections are numbered by closing sectPr tags, so references inside a sectPr carry
            // that section's index; the first section is 0.
            if (closing && name == "sectPr")
                ++m_section;
            else if (!closing && (name == "headerReference" || name == "footerReference"))
                m_refs->push_back({m_section, HeaderFooterRank(name[0] == 'h', AttributeValue(m, "type")),
                                   AttributeValue(m, "id")});
        }
        if (closing)
            endElement(name);
        else
            startElement(name, empty);
    }

    void startElement(std::string_view n, bool empty)
    {
        // Inside skipped content only nesting is counted; empty elements open nothing.
        if (m_skip > 0) {
            if (!empty)
                ++m_skip;
            return;
        }
        if (IsSkipped(n)) {
            // An empty skipped element changes nothing; one with content starts the skip depth at
            // 1.
            if (!empty)
                m_skip = 1;
            return;
        }
        if (n == "t") {
            // Counts nested open t elements, so text is kept until the outermost one closes.
            if (!empty)
                ++m_inText;
        } else if (n == "tab") {
            m_out.push_back('\t');
        } else if (n == "br" || n == "cr") {
            m_out.append("\r\n");
        } else if (n == "noBreakHyphen") {
            m_out.push_back('-');
        } else if (n == "body") {
            m_sawBody = true;
        } else if (n == "tr") {
            // The new row is marked as having no cell yet, so its first cell gets no leading tab.
            m_rows.push_back(true);
        } else if (n == "tc") {
            // Cells of a row are joined by tabs; this is how a table reads
            // when its text is pasted as plain text.
            if (!m_rows.empty()) {
                if (!m_rows.back())
                    m_out.push_back('\t');
                m_rows.back() = false;
            }
            // The cell's start offset is recorded for trimming at its end; an empty tc is closed
            // at once.
            m_cells.push_back(m_out.size());
            if (empty)
                endElement(n);
        } else if (n == "p" && empty) {
            // An empty paragraph has no end tag, so its line break is added here.
            m_out.append("\r\n");
        }
    }

    void endElement(std::string_view n)
    {
        if (m_skip > 0) {
            // The skipped element's own end tag brings the depth from 1 back to 0.
            --m_skip;
            return;
        }
        if (n == "t") {
            if (m_inText > 0)
                --m_inText;
        } else if (n == "p") {
            m_out.append("\r\n");
        } else if (n == "tc") {
            // The cell's last paragraph mark is the cell's end, not a line.
            if (!m_cells.empty()) {
                const std::size_t start = m_cells.back();
                m_cells.pop_back();
                // Trims only inside the cell's own text, so an empty cell never cuts the previous
                // cell: a cell "a\r\n" becomes "a", and the row "a\tb" then gets CR LF from the tr
                // end.
                if (m_out.size() >= start + 2 && m_out.compare(m_out.size() - 2, 2, "\r\n") == 0)
                    m_out.resize(m_out.size() - 2);
            }
        } else if (n == "tr") {
            if (!m_rows.empty())
                m_rows.pop_back();
            m_out.append("\r\n");
        }
    }

    // Character data of a text run: entities decoded, line breaks as CR LF.
    void text(std::string_view s)
    {
        std::size_t i = 0;
        while (i < s.size()) {
            std::size_t j = i;
            while (j < s.size() && s[j] != '&' && s[j] != '\r' && s[j] != '\n')
                ++j;
            m_out.append(s.data() + i, j - i);
            if (j == s.size())
                break;
            if (s[j] == '&') {
                const std::size_t semi = s.find(';', j);
                // An '&' with no ';' within 10 bytes is kept literally, and scanning resumes right
                // after it.
                if (semi == std::string_view::npos || semi - j > 10) {
                    m_out.push_back('&');
                    i = j + 1;
                    continue;
                }
                entity(s.substr(j + 1, semi - j - 1));
                i = semi + 1;
            } else {
                m_out.append("\r\n");
                // CR LF, a lone CR and a lone LF each become one CR LF.
                i = (s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n') ? j + 2 : j + 1;
            }
        }
    }

    void appendRaw(std::string_view s) { m_out.append(NormalizeLineBreaks(s)); }

    void entity(std::string_view e)
    {
        if (e == "amp")
            m_out.push_back('&');
        else if (e == "lt")
            m_out.push_back('<');
        else if (e == "gt")
            m_out.push_back('>');
        else if (e == "quot")
            m_out.push_back('"');
        else if (e == "apos")
            m_out.push_back('\'');
        else if (e.size() >= 2 && e[0] == '#') {
            // "#x41" and "#65" both give 'A'; empty digits or trailing non-digits give U+FFFD.
            const bool hex = e[1] == 'x' || e[1] == 'X';
            const std::string digits(e.substr(hex ? 2 : 1));
            char* end = nullptr;
            const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            if (digits.empty() || *end != '\0')
                AppendReference(m_out, 0xFFFD);
            else if (cp == '\r' || cp == '\n')
                m_out.append("\r\n");
            else
                AppendReference(m_out, cp);
        } else {
            // An unknown named entity is copied through verbatim, ampersand and semicolon
            // included.
            m_out.push_back('&');
            m_out.append(e);
            m_out.push_back(';');
        }
    }

    DocxSource m_source;
    std::size_t m_chunk;
    std::string& m_out;
    std::vector<char> m_buffer;
    // m_begin to m_end is the unread window of the buffer; m_total counts every byte taken from
    // the source.
    std::size_t m_begin = 0, m_end = 0, m_total = 0;
    bool m_eof = false;
    std::string m_error;

    bool m_isMainPart;
    std::vector<HeaderFooterRef>* m_refs;
    int m_section = 0;

    // The depth of open elements within a skipped element; 0 means nothing is being skipped.
    int m_skip = 0;
    int m_inText = 0;
    bool m_sawBody = false;
    std::vector<bool> m_rows;         // per open row: no cell seen yet
    std::vector<std::size_t> m_cells; // per open cell: where its text starts
};

DocxSource MemorySource(std::string_view bytes)
{
    // The lambda holds only a view, so the bytes must outlive the scan; once they are exhausted it
    // returns 0.
    return [bytes, offset = std::size_t(0)](char* dst, std::size_t max) mutable -> long long {
        const std::size_t n = std::min(max, bytes.size() - offset);
        std::memcpy(dst, bytes.data() + offset, n);
        offset += n;
        return static_cast<long long>(n);
    };
}

} // namespace

std::string DeclaredXmlCharset(std::string_view head)
{
    // A byte order mark, or '<' paired with a NUL byte, identifies UTF-16 without any declaration.
    if (head.starts_with("\xFF\xFE") || (head.size() >= 2 && head[0] == '<' && head[1] == '\0'))
        return "UTF-16LE";
    if (head.starts_with("\xFE\xFF") || (head.size() >= 2 && head[0] == '\0' && head[1] == '<'))
        return "UTF-16BE";
    // Without an XML declaration the part is taken as UTF-8 (empty result).
    if (!head.starts_with("<?xml"))
        return {};
    const std::size_t close = head.find("?>");
    const std::string_view decl = head.substr(0, close);
    const std::size_t at = decl.find("encoding");
    if (at == std::string_view::npos)
        return {};
    std::size_t q = decl.find_first_of("\"'", at);
    if (q == std::string_view::npos)
        return {};
    const std::size_t e = decl.find(decl[q], q + 1);
    if (e == std::string_view::npos)
        return {};
    std::string name(decl.substr(q + 1, e - q - 1));
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Names are compared uppercased ("utf-8" matches). UTF-8 and ASCII give an empty result,
    // meaning no conversion is needed.
    if (name == "UTF-8" || name == "UTF8" || name == "US-ASCII" || name == "ASCII")
        return {};
    return name;
}

DocumentText ScanDocxPart(DocxSource source, std::size_t chunkSize, std::size_t partSize, bool isMainPart,
                          std::vector<HeaderFooterRef>* refs)
{
    DocumentText result;
    // Markup takes more room than the text it holds; this spares regrowing.
    result.text.reserve(std::min(partSize, kMaxDocxPartBytes) / 3);
    // A small document needs no large buffer.
    if (partSize > 0)
        chunkSize = std::min(chunkSize, partSize + 64);
    // The scanner appends straight into result.text.
    std::string error = DocxScanner(std::move(source), chunkSize, result.text, isMainPart, refs).run();
    if (!error.empty())
        return DocumentText::Failure("文档内容无法解析（" + error + "）");
    return result;
}

DocumentText DocxPartXmlToText(std::string_view xml, std::size_t chunkSize, bool isMainPart,
                               std::vector<HeaderFooterRef>* refs)
{
    // Only the first 256 bytes are searched for a byte order mark or declaration.
    const std::string charset = DeclaredXmlCharset(xml.substr(0, 256));
    if (!charset.empty()) {
        bool known = false;
        std::string utf8 = ConvertToUtf8(xml, charset, &known);
        // known is false when the charset could not be recognized for conversion.
        if (!known)
            return DocumentText::Failure("文档内容的字符集无法识别：" + charset);
        // utf8 lives until ScanDocxPart returns, which is as long as MemorySource needs it.
        return ScanDocxPart(MemorySource(utf8), chunkSize, utf8.size(), isMainPart, refs);
    }
    return ScanDocxPart(MemorySource(xml), chunkSize, xml.size(), isMainPart, refs);
}

} // namespace lindora
