#pragma once

#include "documents/DocumentConverter.h"
#include "documents/DocumentText.h"

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace lindora {

// How a file's content is read.
enum class DocumentKind { Docx, LegacyWord, Rtf, Html, PlainText };

// Reads the text of a document without a word processor: .docx, HTML and
// plain text with our own readers; legacy binary Word through the external
// converters (wvWare, else LibreOffice, else catdoc); RTF through LibreOffice,
// else a reader of our own. Results are UTF-8 with CR LF line breaks. Safe to
// use from several threads.
// The rule for a legacy Word file's text, applied to whichever converter's
// output: CR LF line breaks, no NUL characters, no optional hyphens (U+00AD),
// and no blank lines (empty, or nothing but spaces, tabs, no-break or
// ideographic spaces). The converters disagree on empty paragraphs (wvWare
// gives the empty ones that close the header stories, catdoc drops all of
// them), so every line carries text; the text ends with CR LF unless it is
// empty. Tables are tab-joined cells, one row a line, and the footnotes,
// headers and footers follow the body: the converters give them so themselves.
std::string LegacyWordText(std::string_view text);

class DocumentReader final {
public:
    using Converters = std::vector<std::shared_ptr<DocumentConverter>>;

    // The converters are tried in the given order.
    explicit DocumentReader(Converters converters = SystemConverters());

    // wvWare, then LibreOffice, then catdoc, as installed on this machine. One
    // set serves the whole process, so LibreOffice's profile is made once.
    static const Converters& SystemConverters();

    // What the file holds: by its name's extension for .docx, .htm(l), .txt and
    // .rtf; a ".doc" (or any other name) by its first bytes, since the files
    // this program writes are plain text under ".doc" names and Word itself
    // saves RTF and HTML under that name.
    static DocumentKind DetectKind(const std::string& path, std::string_view head);

    // A legacy Word file's text reads the same whichever converter read it:
    // see LegacyWordText.
    // A stop requested on the token ends an external converter at once.
    DocumentText read(const std::string& path, std::stop_token stop = {}) const;

    // True when some converter for legacy binary Word files is installed; the
    // other kinds need nothing outside the program.
    bool canReadLegacyWord() const;

private:
    DocumentText convert(const std::string& path, ConvertedFormat format, std::stop_token stop) const;

    Converters m_converters;
};

} // namespace lindora
