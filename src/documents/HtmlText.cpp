/*
 * Turns HTML bytes into their visible text. HtmlToText finds the declared charset, converts the
 * bytes to UTF-8 or falls back to plain-text decoding, and parses them with libxml2's forgiving
 * HTML parser, told to ignore the page's own encoding. VisibleText then walks the tree into one
 * string. It turns block elements and <br> into CR LF and collapses blanks outside preformatted
 * elements. Each table cell is gathered in its own nested VisibleText, so the cell joins its row
 * with a tab.
 */
#include "documents/HtmlText.h"

#include "documents/TextDecoding.h"
#include "support/Strings.h"
#include "support/Text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <memory>

namespace lindora {

namespace {

bool IsOneOf(const char* name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (std::strcmp(name, n) == 0)
            return true;
    return false;
}

// Elements that start and end a line; tr is among them, so each table row begins on a fresh line.
bool IsBlock(const char* n)
{
    return IsOneOf(n, {"p",      "div",     "h1",      "h2",       "h3",         "h4",      "h5",
                       "h6",     "ul",      "ol",      "li",       "dl",         "dt",      "dd",
                       "table",  "tr",      "thead",   "tbody",    "tfoot",      "caption", "blockquote",
                       "pre",    "hr",      "address", "section",  "article",    "header",  "footer",
                       "nav",    "aside",   "main",    "figure",   "figcaption", "form",    "fieldset",
                       "legend", "center",  "details", "summary",  "body",       "html",    "menu",
                       "dir",    "listing", "xmp",     "plaintext"});
}

// Elements whose content is never shown; the walk skips them together with all their children.
bool IsInvisible(const char* n)
{
    return IsOneOf(n, {"head", "script", "style", "noscript", "template", "title", "meta", "link", "iframe",
                       "object", "embed", "select", "svg", "math", "noframes"});
}

// Hidden by a hidden attribute of any value, or by display:none in the inline style. The style is
// lower-cased and stripped of all white space first, so DISPLAY : None matches. Style sheets are
// not consulted.
bool IsHidden(xmlNode* node)
{
    if (xmlHasProp(node, reinterpret_cast<const xmlChar*>("hidden")))
        return true;
    xmlChar* style = xmlGetProp(node, reinterpret_cast<const xmlChar*>("style"));
    if (!style)
        return false;
    std::string s = LowerAscii(reinterpret_cast<const char*>(style));
    xmlFree(style);
    s.erase(std::remove_if(s.begin(), s.end(),
                           [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
            s.end());
    return s.find("display:none") != std::string::npos;
}

// Accumulates text in m_out. m_lineStart is true while the output is empty or ends at a line
// start, so back-to-back block boundaries give one CR LF. m_pendingSpace holds one collapsed blank
// until the next visible character. m_rowStart means no cell of the current row is written yet, so
// the next cell takes no leading tab. m_pre counts open preformatted elements.
class VisibleText final {
public:
    // With keepWhiteSpace, m_pre starts at 1 and never drops below it, so the whole walk keeps
    // white space as inside <pre>.
    explicit VisibleText(bool keepWhiteSpace) : m_pre(keepWhiteSpace ? 1 : 0) {}

    void walk(xmlNode* node, int depth)
    {
        // Walks one sibling list, recursing into children; comments, processing instructions and
        // other node kinds add nothing.
        for (; node; node = node->next) {
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                text(reinterpret_cast<const char*>(node->content));
                continue;
            }
            if (node->type != XML_ELEMENT_NODE || !node->name)
                continue;
            const char* name = reinterpret_cast<const char*>(node->name);
            if (IsInvisible(name) || IsHidden(node))
                continue;
            // <br> writes CR LF even at a line start, so two <br> in a row leave an empty line.
            if (std::strcmp(name, "br") == 0) {
                m_out.append("\r\n");
                m_lineStart = true;
                m_pendingSpace = false;
                continue;
            }
            const bool block = IsBlock(name);
            const bool cell = std::strcmp(name, "td") == 0 || std::strcmp(name, "th") == 0;
            const bool row = std::strcmp(name, "tr") == 0;
            const bool pre = IsOneOf(name, {"pre", "textarea", "listing", "xmp", "plaintext"});
            if (block)
                lineBreak();
            if (cell) {
                // A cell's own paragraphs must not break the row: its text is
                // gathered apart, and its inner breaks are kept, its outer dropped.
                VisibleText inner(m_pre > 0);
                // Nesting stops at depth 512: deeper children are left out, which bounds the
                // recursion on deeply nested pages.
                if (depth < 512)
                    inner.walk(node->children, depth + 1);
                std::string cellText = inner.finish();
                // Trailing breaks, including the CR LF that finish() adds, are removed so the row
                // goes on along one line; a cell holding <p>a</p><p>b</p> gives a, CR LF, b.
                while (!cellText.empty() && (cellText.back() == '\n' || cellText.back() == '\r'))
                    cellText.pop_back();
                // Every cell after the first in a row is preceded by a tab:
                // <tr><td>a</td><td>b</td></tr> gives a, tab, b, then CR LF when the row closes.
                if (!m_rowStart)
                    m_out.push_back('\t');
                m_out.append(cellText);
                m_rowStart = false;
                m_lineStart = false;
                m_pendingSpace = false;
                continue;
            }
            // m_rowStart is set both on entering and on leaving a row, so the first cell of each
            // row, and a stray cell after a row, take no leading tab.
            if (row)
                m_rowStart = true;
            // A counter, not a flag, so nested preformatted elements keep their white space until
            // the outermost one closes.
            if (pre)
                ++m_pre;
            if (depth < 512)
                walk(node->children, depth + 1);
            if (pre)
                --m_pre;
            if (block)
                lineBreak();
            if (row)
                m_rowStart = true;
        }
    }

    std::string finish()
    {
        // Ends the text with CR LF unless it already ends at a line start; an empty walk therefore
        // gives an empty string.
        lineBreak();
        return std::move(m_out);
    }

private:
    void lineBreak()
    {
        if (!m_lineStart)
            m_out.append("\r\n");
        m_lineStart = true;
        m_pendingSpace = false;
    }

    void text(const char* s)
    {
        if (!s)
            return;
        // Preformatted text keeps every character except CR; LF becomes CR LF, so LF and CR LF
        // sources both give CR LF, and a lone CR vanishes.
        if (m_pre > 0) {
            for (; *s; ++s) {
                if (*s == '\r')
                    continue;
                if (*s == '\n') {
                    m_out.append("\r\n");
                    m_lineStart = true;
                } else {
                    m_out.push_back(*s);
                    m_lineStart = false;
                }
            }
            m_pendingSpace = false;
            return;
        }
        // Any run of space, tab, LF, CR or form feed becomes at most one space, written only
        // before the next visible character and never at a line start; a, spaces, LF, space, b
        // gives a b.
        for (; *s; ++s) {
            const char c = *s;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                m_pendingSpace = true;
                continue;
            }
            if (m_pendingSpace && !m_lineStart)
                m_out.push_back(' ');
            m_pendingSpace = false;
            // A no-break space is a space that does not collapse.
            if (static_cast<unsigned char>(c) == 0xC2 && static_cast<unsigned char>(s[1]) == 0xA0) {
                m_out.push_back(' ');
                // Both bytes of the UTF-8 pair C2 A0 are consumed and one plain space is written.
                // When C2 is the string's last byte, s[1] is the terminating NUL, so the test
                // reads no further.
                ++s;
            } else {
                m_out.push_back(c);
            }
            m_lineStart = false;
        }
    }

    std::string m_out;
    bool m_lineStart = true;
    bool m_pendingSpace = false;
    bool m_rowStart = true;
    int m_pre = 0;
};

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

// Starts just past the word charset: skips blanks and =, then any quotes, then takes letters,
// digits and - _ . : up to the first other character. For = "gb2312" it gives gb2312; for charset;
// it gives nothing.
std::string ReadCharsetToken(std::string_view s, std::size_t pos)
{
    while (pos < s.size() && (std::isspace(static_cast<unsigned char>(s[pos])) || s[pos] == '='))
        ++pos;
    while (pos < s.size() && (s[pos] == '"' || s[pos] == '\''))
        ++pos;
    std::string token;
    while (pos < s.size()) {
        const char c = s[pos++];
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':')
            token.push_back(c);
        else
            break;
    }
    return token;
}

} // namespace

std::string DeclaredHtmlCharset(std::string_view bytes)
{
    // A byte-order mark wins over any meta tag.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return "UTF-8";
    if (bytes.starts_with("\xFF\xFE"))
        return "UTF-16LE";
    if (bytes.starts_with("\xFE\xFF"))
        return "UTF-16BE";
    // Only the first 4096 bytes are searched, lower-cased, so <META CHARSET=...> matches and the
    // returned name is lower case.
    const std::string head = LowerAscii(bytes.substr(0, 4096));
    std::size_t pos = 0;
    while ((pos = head.find("<meta", pos)) != std::string::npos) {
        const std::size_t end = head.find('>', pos);
        // The tag runs to the next >; an unclosed tag runs to the end of the searched bytes.
        const std::string_view tag =
            std::string_view(head).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // charset is looked for anywhere in the tag, which covers both <meta charset=...> and an
        // http-equiv content ending in charset=...; a tag whose token is empty is passed over and
        // the search goes on.
        const std::size_t at = tag.find("charset");
        if (at != std::string_view::npos) {
            std::string token = ReadCharsetToken(tag, at + 7);
            if (!token.empty())
                return token;
        }
        // Steps past <meta so the next search finds a later tag.
        pos += 5;
    }
    return {};
}

DocumentText HtmlToText(std::string_view bytes, HtmlWhiteSpace whiteSpace)
{
    std::string declared = DeclaredHtmlCharset(bytes);
    // The mark is stripped before decoding so it does not reach the text.
    std::string_view body = bytes;
    if (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);
    else if (body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF"))
        body.remove_prefix(2);

    std::string utf8;
    bool known = false;
    // Conversion is tried only for a declared charset; when there is none, or ConvertToUtf8 does
    // not report the charset as known, the bytes go through DecodePlainText instead.
    if (!declared.empty())
        utf8 = ConvertToUtf8(body, declared, &known);
    if (!known)
        utf8 = DecodePlainText(body);

    // libxml2 is initialised once per process; a function-local static's initialiser runs only
    // once, even with concurrent callers.
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;

    // The text is UTF-8 now; the page's own declaration must not switch the
    // parser back to the bytes' original charset.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                        HTML_PARSE_IGNORE_ENC;
    // htmlReadMemory takes an int length, so text longer than INT32_MAX bytes is refused rather
    // than passed with a wrapped size.
    if (utf8.size() > static_cast<std::size_t>(INT32_MAX))
        return DocumentText::Failure("网页文件过大");
    std::unique_ptr<xmlDoc, DocFree> doc(
        htmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", options));
    if (!doc) {
        // A page that was only white space is empty text, not a parse error.
        if (utf8.find_first_not_of(" \t\r\n") == std::string::npos)
            return {};
        return DocumentText::Failure("网页内容无法解析");
    }
    VisibleText visible(whiteSpace == HtmlWhiteSpace::Keep);
    visible.walk(doc->children, 0);
    DocumentText result;
    result.text = visible.finish();
    // Output that is a single line break, as from a lone <br>, counts as empty.
    if (result.text == "\r\n")
        result.text.clear();
    return result;
}

} // namespace lindora
