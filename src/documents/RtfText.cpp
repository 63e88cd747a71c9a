#include "documents/RtfText.h"

#include "documents/TextDecoding.h"
#include "support/Text.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <string_view>
#include <vector>

namespace lindora {

namespace {

// The state one RTF group passes to its nested groups: skip drops all text in the group and below
// it, font is the current \f number, and inFontTable marks the font table and the entries nested
// in it.
struct GroupState {
    bool skip = false;
    int unicodeSkip = 1; // \ucN: fallback characters after each \uN
    int font = -1;
    bool inFontTable = false;
};

// Maps a font's \fcharset value to the Windows code page its bytes are decoded with. Values 0, 1
// and unknown values use the document's ANSI code page, and 2 gives 0, whose bytes flushBytes
// drops.
int CodePageOfCharset(int charset, int ansiCodePage)
{
    switch (charset) {
    case 0:
    case 1:
        return ansiCodePage;
    case 2:
        return 0; // symbol fonts: no text meaning
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    default:
        return ansiCodePage;
    }
}

// Destinations whose whole group is skipped: tables, metadata, pictures, headers, footers, notes,
// field instructions and list numbers. Names must match exactly. Field results are not listed, so
// a field's shown value stays in the text.
bool IsSkippedDestination(std::string_view word)
{
    static const char* const kNames[] = {"fonttbl",
                                         "colortbl",
                                         "stylesheet",
                                         "info",
                                         "pict",
                                         "object",
                                         "header",
                                         "headerl",
                                         "headerr",
                                         "headerf",
                                         "footer",
                                         "footerl",
                                         "footerr",
                                         "footerf",
                                         "fldinst",
                                         "listtable",
                                         "listoverridetable",
                                         "revtbl",
                                         "rsidtbl",
                                         "generator",
                                         "xmlnstbl",
                                         "themedata",
                                         "colorschememapping",
                                         "latentstyles",
                                         "datastore",
                                         "filetbl",
                                         "pgdsctbl",
                                         "footnote",
                                         "annotation",
                                         "atnid",
                                         "atnauthor",
                                         "bkmkstart",
                                         "bkmkend",
                                         "template",
                                         "userprops",
                                         "nonshppict",
                                         "shppict",
                                         "sp",
                                         "shpinst",
                                         "blipuid",
                                         "mmathPr",
                                         "wgrffmtfilter",
                                         "defchp",
                                         "defpap",
                                         "falt",
                                         "panose",
                                         "listtext",
                                         "pntext",
                                         "pntxta",
                                         "pntxtb",
                                         "objdata"};
    for (const char* n : kNames)
        if (word == n)
            return true;
    return false;
}

class RtfReader final {
public:
    explicit RtfReader(std::string_view rtf) : m_in(rtf) {}

    std::string run()
    {
        // The outermost state, which a stray '}' never pops.
        m_stack.push_back(GroupState{});
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos];
            if (c == '{') {
                // Gathered bytes are decoded before the group changes, since the new group may use
                // another font.
                flushBytes();
                m_stack.push_back(m_stack.back());
                m_stack.back().inFontTable = false;
                ++m_pos;
                // A new font table entry starts inside the font table group.
                if (m_stack.size() >= 2 && m_stack[m_stack.size() - 2].inFontTable)
                    m_stack.back().inFontTable = true;
            } else if (c == '}') {
                flushBytes();
                if (m_stack.size() > 1)
                    m_stack.pop_back();
                ++m_pos;
            } else if (c == '\\') {
                controlWord();
            } else if (c == '\r' || c == '\n') {
                // Raw line breaks in RTF source carry no text.
                ++m_pos;
            } else {
                ++m_pos;
                if (pendingFallback())
                    continue;
                if (static_cast<unsigned char>(c) >= 0x80) {
                    codePageByte(static_cast<unsigned char>(c));
                } else {
                    flushBytes();
                    plain(c);
                }
            }
        }
        flushBytes();
        return std::move(m_out);
    }

private:
    GroupState& state() { return m_stack.back(); }

    bool pendingFallback()
    {
        if (m_fallbackLeft > 0) {
            --m_fallbackLeft;
            return true;
        }
        return false;
    }

    void plain(char c)
    {
        if (state().skip)
            return;
        m_out.push_back(c);
    }

    void emit(std::string_view s)
    {
        flushBytes();
        if (!state().skip)
            m_out.append(s);
    }

    // Bytes are only gathered here. A change of code page first decodes what was gathered, so
    // bytes of different fonts are never decoded together.
    void codePageByte(unsigned char b)
    {
        if (state().skip)
            return;
        const int cp = currentCodePage();
        if (cp != m_bytesCodePage)
            flushBytes();
        m_bytesCodePage = cp;
        m_bytes.push_back(static_cast<char>(b));
    }

    // Code page 936 is decoded as GB18030, which covers it, and any code page ConvertToUtf8 does
    // not know falls back to Windows-1252. With code page 0 the bytes are dropped.
    void flushBytes()
    {
        if (m_bytes.empty())
            return;
        if (m_bytesCodePage > 0) {
            const std::string name =
                m_bytesCodePage == 936 ? "GB18030" : "CP" + std::to_string(m_bytesCodePage);
            bool known = false;
            std::string text = ConvertToUtf8(m_bytes, name, &known);
            m_out.append(known ? text : ConvertToUtf8(m_bytes, "WINDOWS-1252"));
        }
        m_bytes.clear();
    }

    // A font missing from the font table, including the default -1, uses the ANSI code page, which
    // is 1252 until \ansicpg sets another.
    int currentCodePage() const
    {
        const int font = m_stack.back().font;
        auto it = m_fontCharsets.find(font);
        if (it == m_fontCharsets.end())
            return m_ansiCodePage;
        return CodePageOfCharset(it->second, m_ansiCodePage);
    }

    void appendCodePoint(long cp)
    {
        if (state().skip)
            return;
        if (cp < 0)
            cp += 65536;
        // Surrogate halves come as two \u words.
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            m_highSurrogate = cp;
            return;
        }
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            // A low half without a high half before it is dropped. A high half followed by
            // anything but a low half is lost, since m_highSurrogate is cleared below.
            if (m_highSurrogate == 0)
                return;
            cp = 0x10000 + ((m_highSurrogate - 0xD800) << 10) + (cp - 0xDC00);
        }
        m_highSurrogate = 0;
        if (cp == 0)
            return;
        AppendUtf8(m_out, static_cast<char32_t>(cp));
    }

    void controlWord()
    {
        ++m_pos; // the backslash
        if (m_pos >= m_in.size())
            return;
        const char c = m_in[m_pos];
        // A control symbol is a backslash and one non-letter.
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++m_pos;
            switch (c) {
            case '\'': {
                // Hex digits missing at the end of input end the symbol without output; present
                // digits are consumed even when the byte is dropped as a fallback character.
                if (m_pos + 2 > m_in.size())
                    return;
                const std::string hex(m_in.substr(m_pos, 2));
                m_pos += 2;
                if (pendingFallback())
                    return;
                codePageByte(static_cast<unsigned char>(std::strtol(hex.c_str(), nullptr, 16)));
                return;
            }
            case '*':
                // \* makes the next control word open a destination that is skipped whether or not
                // it is known.
                m_starSeen = true;
                return;
            case '~':
                if (!pendingFallback())
                    emit(" ");
                return;
            case '_':
                if (!pendingFallback())
                    emit("-");
                return;
            // \- (an optional hyphen) produces nothing.
            case '-':
                return;
            // A backslash before a raw line break counts as \par.
            case '\r':
            case '\n':
                emit("\r\n");
                return;
            // Any other symbol, such as \\, \{ or \}, stands for that character itself.
            default:
                if (!pendingFallback())
                    emit(std::string_view(&m_in[m_pos - 1], 1));
                return;
            }
        }
        // A control word is letters, then an optional number with a leading minus, then at most
        // one space that belongs to the word.
        const std::size_t start = m_pos;
        while (m_pos < m_in.size() && std::isalpha(static_cast<unsigned char>(m_in[m_pos])))
            ++m_pos;
        const std::string_view word = m_in.substr(start, m_pos - start);
        bool hasParam = false;
        long param = 0;
        const std::size_t numStart = m_pos;
        if (m_pos < m_in.size() &&
            (m_in[m_pos] == '-' || std::isdigit(static_cast<unsigned char>(m_in[m_pos])))) {
            ++m_pos;
            while (m_pos < m_in.size() && std::isdigit(static_cast<unsigned char>(m_in[m_pos])))
                ++m_pos;
            param = std::strtol(std::string(m_in.substr(numStart, m_pos - numStart)).c_str(), nullptr, 10);
            hasParam = true;
        }
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;
        const bool star = m_starSeen;
        m_starSeen = false;

        if (star || IsSkippedDestination(word)) {
            // The font table's text is skipped, but its words still reach the inFontTable branch
            // below, because that check follows this one.
            if (word == "fonttbl") {
                state().inFontTable = true;
                state().skip = true;
                return;
            }
            flushBytes();
            state().skip = true;
            return;
        }
        // In the font table, \fN opens an entry and \fcharsetN gives that entry's character set;
        // all other words there are ignored.
        if (state().inFontTable) {
            if (word == "f" && hasParam)
                m_tableFont = static_cast<int>(param);
            else if (word == "fcharset" && hasParam)
                m_fontCharsets[m_tableFont] = static_cast<int>(param);
            return;
        }
        if (word == "u" && hasParam) {
            flushBytes();
            appendCodePoint(param);
            m_fallbackLeft = state().unicodeSkip;
            return;
        }
        if (word == "uc" && hasParam) {
            // A negative count is taken as 0, so no fallback characters are dropped.
            state().unicodeSkip = static_cast<int>(std::max(0L, param));
            return;
        }
        if (word == "ansicpg" && hasParam) {
            m_ansiCodePage = static_cast<int>(param);
            return;
        }
        // Switching fonts first decodes the bytes gathered under the old one.
        if (word == "f" && hasParam) {
            if (state().font != static_cast<int>(param))
                flushBytes();
            state().font = static_cast<int>(param);
            return;
        }
        if (word == "bin" && hasParam) {
            // \binN is followed by N raw bytes of binary data, which are passed over unread.
            m_pos += static_cast<std::size_t>(std::max(0L, param));
            return;
        }
        if (word == "row") {
            // The row's last \cell closed its last cell; the row ends the line.
            flushBytes();
            // E.g. "a\cell b\cell\row" gives "a\tb\r\n": the tab after the row's last cell is
            // taken back.
            if (!state().skip && !m_out.empty() && m_out.back() == '\t')
                m_out.pop_back();
            emit("\r\n");
        } else if (word == "par" || word == "line" || word == "sect" || word == "page")
            emit("\r\n");
        else if (word == "tab")
            emit("\t");
        else if (word == "cell" || word == "nestcell")
            emit("\t");
        else if (word == "emdash")
            emit("\xE2\x80\x94");
        else if (word == "endash")
            emit("\xE2\x80\x93");
        else if (word == "lquote")
            emit("\xE2\x80\x98");
        else if (word == "rquote")
            emit("\xE2\x80\x99");
        else if (word == "ldblquote")
            emit("\xE2\x80\x9C");
        else if (word == "rdblquote")
            emit("\xE2\x80\x9D");
        else if (word == "bullet")
            emit("\xE2\x80\xA2");
        else if (word == "emspace" || word == "enspace" || word == "qmspace")
            emit(" ");
    }

    // A view into the caller's text, which must outlive run().
    std::string_view m_in;
    std::size_t m_pos = 0;
    std::string m_out;
    std::vector<GroupState> m_stack;
    // Font number to \fcharset value, filled from the font table and read by currentCodePage.
    std::map<int, int> m_fontCharsets;
    // The font table entry whose \fcharset is expected next.
    int m_tableFont = -1;
    int m_ansiCodePage = 1252;
    int m_fallbackLeft = 0;
    // A high surrogate half awaiting its low half, or 0 when there is none.
    long m_highSurrogate = 0;
    // Set by \* and cleared by the next control word.
    bool m_starSeen = false;
    // Bytes awaiting decoding, with the code page they were gathered under in m_bytesCodePage.
    std::string m_bytes;
    int m_bytesCodePage = 0;
};

} // namespace

std::string RtfToText(std::string_view rtf)
{
    // The reader ends lines with CRLF, and NormalizeLineBreaks gives them their final form.
    return NormalizeLineBreaks(RtfReader(rtf).run());
}

} // namespace lindora
