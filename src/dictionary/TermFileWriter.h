#pragma once

#include "dictionary/DictionaryStatements.h"
#include "dictionary/TermFile.h"

#include <functional>
#include <string>
#include <string_view>

namespace lindora {

// Writes rows of 词汇表 as a term file, row by row, to an output that takes bytes:
// - TBX: TBX 3 in the TBX-Basic dialect (DCA style), UTF-8. One conceptEntry per
//   row, id "c" + 编号, 类别 as its subjectField; the 单词 in a langSec of the 语种's
//   code, the 词义 in one of the 地域's Chinese code (zh-CN, zh-TW, zh-HK, zh-SG,
//   zh-MO), a 词义 of several meanings ("银行/河岸") as several terms. A 语种 without a
//   code is written as "und" with a note "语种：…", a 地域 without one as "zh" with a
//   geographicalUsage note, so that reading the file back gives the same rows.
// - CSV: UTF-8 with a BOM (Excel then reads it as UTF-8), the header row
//   单词,词义,语种,类别,地域, RFC 4180 quoting, CR LF line ends.
// - TSV: UTF-8, the same header and columns separated by tabs; a value holding a tab,
//   a line break or a leading quote is quoted as in CSV (as Excel writes it).
class TermFileWriter final {
public:
    using Output = std::function<void(std::string_view)>;

    TermFileWriter(TermFileFormat format, Output output);

    void begin();
    void write(const TermRow& row);
    void end();

    std::size_t rows() const { return m_rows; }

private:
    void writeTbx(const TermRow& row);
    void writeDelimited(const TermRow& row, char delimiter);

    TermFileFormat m_format;
    Output m_output;
    std::string m_buffer;
    std::size_t m_rows = 0;
};

// Text as XML character data: & < > (and " in attributes) escaped, a CR kept as
// "&#13;", characters XML does not allow left out, broken UTF-8 repaired.
std::string XmlText(std::string_view text, bool attribute = false);

} // namespace lindora
