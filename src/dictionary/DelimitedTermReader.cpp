/*
 * Reads a delimited term table, split by a delimiter the caller names, into TermFileContent.
 * RecordReader splits the text into records that know their first and last line.
 * ReadDelimitedTerms skips an Excel sep= line, blank records and records on lines that failed to
 * decode, and then lets the first remaining record decide the layout. With no header, each row is
 * word then meaning; a header with word and meaning columns maps cells by name; a header with both
 * Chinese and foreign language columns makes each row one multilingual concept. Problems are
 * recorded by line, and reading goes on.
 */
#include "dictionary/TermConcept.h"
#include "dictionary/TermFileReader.h"
#include "dictionary/TermLanguages.h"
#include "support/Strings.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace lindora {

namespace {

// A quoted field longer than this many lines is taken for a quote that was never
// closed: reading goes on at the line after the one it started on.
constexpr int kMaxLinesInField = 1000;

// line is where the record begins and lastLine where it ends, which is later when a quoted field
// holds line breaks; a non-empty problem means the fields are incomplete.
struct Record {
    int line = 0;
    int lastLine = 0;
    std::vector<std::string> fields;
    std::string problem;
};

// Splits text into records by RFC 4180: fields separated by the delimiter, records by
// line breaks (CR LF or LF), a field in double quotes may hold delimiters, line breaks
// and doubled quotes. A quote inside an unquoted field is an ordinary character.
class RecordReader final {
public:
    RecordReader(std::string_view text, char delimiter) : m_text(text), m_delimiter(delimiter) {}

    bool next(Record& record)
    {
        if (m_pos >= m_text.size()) {
            return false;
        }
        // Cleared because the caller reuses one Record, so fields and problem must not carry over
        // from the previous one.
        record = {};
        record.line = m_line;
        const std::size_t lineStart = m_pos;
        std::string field;
        while (true) {
            field.clear();
            if (m_pos < m_text.size() && m_text[m_pos] == '"') {
                // A failed readQuoted leaves m_pos and m_line untouched, so reading resumes after
                // the record's first line, and the lines the open quote spanned are read again as
                // records.
                if (!readQuoted(field, record.line)) {
                    // Never closed: report the record, go on with the line after its start.
                    record.problem = "引号没有闭合";
                    record.lastLine = record.line;
                    restartAfterLine(lineStart, record.line);
                    return true;
                }
                // A closing quote must be followed by a delimiter, a line end or the end of the
                // text; "a"b gives this problem, and the rest of its line is dropped.
                if (m_pos < m_text.size() && !atFieldEnd()) {
                    record.problem = "引号后面还有字符";
                    skipRestOfLine();
                    // skipRestOfLine has already counted past the line of the closing quote.
                    record.lastLine = m_line - 1;
                    return true;
                }
            } else {
                readUnquoted(field);
            }
            // Empty text between delimiters still adds a field, so "a,,b" has three fields and
            // "a," has two.
            record.fields.push_back(field);
            if (m_pos < m_text.size() && m_text[m_pos] == m_delimiter) {
                ++m_pos;
                continue;
            }
            // Taken before endLine moves m_line past the line break.
            record.lastLine = m_line;
            endLine();
            return true;
        }
    }

private:
    bool atFieldEnd() const
    {
        // A lone CR inside a line does not end a field, but CR LF does, and so does a CR as the
        // very last byte.
        const char c = m_text[m_pos];
        return c == m_delimiter || c == '\n' ||
               (c == '\r' && (m_pos + 1 >= m_text.size() || m_text[m_pos + 1] == '\n'));
    }

    bool readQuoted(std::string& field, int startLine)
    {
        std::size_t pos = m_pos + 1;
        int line = m_line;
        while (pos < m_text.size()) {
            const char c = m_text[pos];
            if (c == '"') {
                // A doubled quote inside the field stands for one literal quote.
                if (pos + 1 < m_text.size() && m_text[pos + 1] == '"') {
                    field += '"';
                    pos += 2;
                    continue;
                }
                m_pos = pos + 1;
                m_line = line;
                return true;
            }
            if (c == '\n') {
                // Line breaks are counted from the record's first line; past kMaxLinesInField the
                // quote is taken as unclosed.
                if (++line - startLine > kMaxLinesInField) {
                    return false;
                }
                // a line break inside a value is kept as LF
                if (!field.empty() && field.back() == '\r') {
                    field.pop_back();
                }
            }
            field += c;
            ++pos;
        }
        // Text that ends inside the quotes is unclosed too.
        return false;
    }

    void readUnquoted(std::string& field)
    {
        const std::size_t start = m_pos;
        // Stops only at the delimiter or an LF; a CR just before the LF is cut off afterwards, and
        // a CR elsewhere stays in the field.
        while (m_pos < m_text.size() && m_text[m_pos] != m_delimiter && m_text[m_pos] != '\n') {
            ++m_pos;
        }
        std::string_view value = m_text.substr(start, m_pos - start);
        if (!value.empty() && value.back() == '\r') {
            value.remove_suffix(1);
        }
        field.assign(value);
    }

    void endLine()
    {
        // Consumes one CR LF or LF; m_line counts only LFs.
        if (m_pos < m_text.size() && m_text[m_pos] == '\r') {
            ++m_pos;
        }
        if (m_pos < m_text.size() && m_text[m_pos] == '\n') {
            ++m_pos;
            ++m_line;
        }
    }

    void skipRestOfLine()
    {
        const std::size_t lf = m_text.find('\n', m_pos);
        // With no LF left the rest of the text is skipped, so the next call to next returns false.
        m_pos = lf == std::string_view::npos ? m_text.size() : lf + 1;
        ++m_line;
    }

    void restartAfterLine(std::size_t lineStart, int line)
    {
        // Back to where the record began, not where the unclosed quote began.
        m_pos = lineStart;
        m_line = line;
        skipRestOfLine();
    }

    std::string_view m_text;
    char m_delimiter;
    std::size_t m_pos = 0;
    int m_line = 1;
};

// Chinese and Foreign are the language columns of a multilingual header; None is an unknown
// heading whose cells are ignored.
enum class Column { None, Word, Meaning, Language, Category, Region, Comment, Chinese, Foreign };

struct HeaderColumn {
    Column kind = Column::None;
    std::string value; // 语种 of a foreign column, 地域 of a Chinese one
};

struct ColumnName {
    Column kind;
    // Nine slots per kind; empty slots pad the shorter lists and never match, because the lookup
    // skips them.
    std::array<std::string_view, 9> names;
};

constexpr ColumnName kColumnNames[] = {
    {Column::Word, {"单词", "术语", "原文", "源术语", "源语", "term", "source", "source term", "word"}},
    {Column::Meaning,
     {"词义", "语义", "译文", "释义", "目标术语", "translation", "target", "target term", "meaning"}},
    {Column::Language, {"语种", "语言", "language", "lang", "", "", "", "", ""}},
    {Column::Category,
     {"类别", "分类", "领域", "学科", "category", "subject", "subject field", "domain", ""}},
    {Column::Region, {"地域", "地区", "region", "", "", "", "", "", ""}},
    {Column::Comment, {"备注", "注释", "说明", "comment", "comments", "note", "notes", "description", ""}},
};

HeaderColumn headerColumn(std::string_view cell)
{
    // Headings are compared after trimming and lowering ASCII letters, so " Term " matches "term".
    const std::string key = LowerAscii(Trim(cell));
    if (key.empty()) {
        return {};
    }
    for (const ColumnName& column : kColumnNames) {
        for (const std::string_view name : column.names) {
            if (!name.empty() && key == name) {
                return {column.kind, {}};
            }
        }
    }
    // Fixed column names win over language names; any other heading is tried as a Chinese column,
    // which carries a region, and then as another language.
    if (IsChineseLanguage(key)) {
        return {Column::Chinese, TermRegionOf(key)};
    }
    if (std::string language = TermLanguageOf(key); !language.empty()) {
        return {Column::Foreign, language};
    }
    return {};
}

struct Layout {
    std::vector<HeaderColumn> columns;
    bool multilingual = false;
};

// The columns a first record names, or nothing when it is not a header.
std::optional<Layout> headerLayout(const Record& record)
{
    Layout layout;
    bool word = false;
    bool meaning = false;
    std::size_t chinese = 0;
    std::size_t foreign = 0;
    // Every cell gets a HeaderColumn, unknown ones None, so column indexes line up with the cell
    // indexes of the data rows.
    for (const std::string& cell : record.fields) {
        layout.columns.push_back(headerColumn(cell));
        const Column kind = layout.columns.back().kind;
        word = word || kind == Column::Word;
        meaning = meaning || kind == Column::Meaning;
        chinese += kind == Column::Chinese;
        foreign += kind == Column::Foreign;
    }
    if (word && meaning) {
        // The columns of 词汇表; language names among them mean nothing here.
        for (HeaderColumn& column : layout.columns) {
            if (column.kind == Column::Chinese || column.kind == Column::Foreign) {
                column = {};
            }
        }
        return layout;
    }
    // Without word and meaning, it takes at least one Chinese and one foreign column; otherwise
    // the first record is not a header and is read as data.
    if (chinese > 0 && foreign > 0) {
        layout.multilingual = true;
        return layout;
    }
    return std::nullopt;
}

bool blank(const Record& record)
{
    // A record of whitespace-only cells is skipped, including the single empty field an empty line
    // gives.
    return std::all_of(record.fields.begin(), record.fields.end(),
                       [](const std::string& field) { return Trim(field).empty(); });
}

bool touchesBadLine(const Record& record, const std::vector<int>& badLines)
{
    const auto it = std::lower_bound(badLines.begin(), badLines.end(), record.line);
    return it != badLines.end() && *it <= std::max(record.lastLine, record.line);
}

std::string cell(const Record& record, std::size_t index)
{
    // Missing cells of a short row read as empty.
    return index < record.fields.size() ? std::string(Trim(record.fields[index])) : std::string();
}

void addPlainRow(const Record& record, TermFileContent& content)
{
    // source, target, comment: the comment has no column in 词汇表
    std::string word = cell(record, 0);
    std::string meaning = cell(record, 1);
    if (word.empty()) {
        content.addProblem(record.line, "缺少单词");
        return;
    }
    if (meaning.empty()) {
        // A line with no delimiter at all gets a different message from a second cell that is
        // present but empty.
        content.addProblem(record.line, record.fields.size() < 2 ? "只有一列，缺少词义" : "缺少词义");
        return;
    }
    // Cells after the second are not read; the empty text and the two defaults fill the other
    // fields.
    content.terms.push_back({{std::move(word), std::move(meaning), "", std::string(kDefaultTermCategory),
                              std::string(kDefaultTermRegion)},
                             record.line});
}

void addNamedRow(const Record& record, const Layout& layout, TermFileContent& content)
{
    TermFields fields;
    // Only the header's columns are read: cells beyond them are dropped, and a later column of the
    // same kind overwrites an earlier one, even with an empty cell.
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        std::string value = cell(record, i);
        switch (layout.columns[i].kind) {
        case Column::Word:
            fields.word = std::move(value);
            break;
        case Column::Meaning:
            fields.meaning = std::move(value);
            break;
        case Column::Language: {
            // a code or another name of a known language becomes its 语种; any other
            // text is the table's own free text and stays
            std::string known = TermLanguageOf(value);
            fields.language = known.empty() ? std::move(value) : std::move(known);
            break;
        }
        case Column::Category:
            fields.category = std::move(value);
            break;
        case Column::Region:
            fields.region = TermRegionFromCell(value);
            break;
        default:
            break;
        }
    }
    if (fields.word.empty()) {
        content.addProblem(record.line, "缺少单词");
        return;
    }
    if (fields.meaning.empty()) {
        content.addProblem(record.line, "缺少词义");
        return;
    }
    // An empty category or region, from a missing column or an empty cell, takes the default; an
    // empty language stays empty.
    if (fields.category.empty()) {
        fields.category = kDefaultTermCategory;
    }
    if (fields.region.empty()) {
        fields.region = kDefaultTermRegion;
    }
    content.terms.push_back({std::move(fields), record.line});
}

void addMultilingualRow(const Record& record, const Layout& layout, TermFileContent& content)
{
    TermConcept entry;
    entry.line = record.line;
    std::string region;
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        std::string value = cell(record, i);
        // Empty cells add nothing, so a concept holds only the languages its row fills.
        if (value.empty()) {
            continue;
        }
        const HeaderColumn& column = layout.columns[i];
        switch (column.kind) {
        case Column::Chinese:
            // column.value holds the region for Chinese columns and the language for foreign ones,
            // as headerColumn set it.
            entry.chinese.push_back({column.value, std::move(value)});
            break;
        case Column::Foreign:
            entry.foreign.push_back({column.value, std::move(value)});
            break;
        case Column::Category:
            entry.category = std::move(value);
            break;
        case Column::Region:
            region = TermRegionFromCell(value);
            break;
        default:
            break;
        }
    }
    // A region cell in the row replaces the region that every Chinese term took from its heading.
    if (!region.empty()) {
        for (auto& chinese : entry.chinese) {
            chinese.first = region;
        }
    }
    AddConceptRows(entry, content);
}

} // namespace

void ReadDelimitedTerms(const DecodedTermText& text, char delimiter, TermFileContent& content,
                        std::stop_token stop)
{
    std::string_view body = text.text;
    std::string converted;
    // A spreadsheet saved with lone CRs (old Mac Excel) has no LF at all.
    if (body.find('\n') == std::string_view::npos && body.find('\r') != std::string_view::npos) {
        // Only when there is no LF at all; a file of CR LF rows with stray CRs is left as it is.
        converted.assign(body);
        std::replace(converted.begin(), converted.end(), '\r', '\n');
        body = converted;
    }
    // Excel's "sep=;" first line names the delimiter.
    int skipLines = 0;
    // The first line must be "sep=" (any case) plus one character with only blanks after it up to
    // the line break, so "SEP=;" selects ';'.
    if (body.size() >= 5 && LowerAscii(body.substr(0, 4)) == "sep=" && body[4] != '\n' && body[4] != '\r') {
        const std::size_t end = body.find('\n');
        if (Trim(body.substr(5, end == std::string_view::npos ? std::string_view::npos : end - 5)).empty()) {
            delimiter = body[4];
            skipLines = 1;
        }
    }
    RecordReader reader(body, delimiter);
    Record record;
    std::optional<Layout> layout;
    bool first = true;
    std::size_t records = 0;
    while (reader.next(record)) {
        // The token is checked once every 4096 records; a stop keeps the terms read so far and
        // marks the content as stopped.
        if (++records % 4096 == 0 && stop.stop_requested()) {
            content.error = kTermReadStopped;
            return;
        }
        if (record.line <= skipLines) {
            continue;
        }
        // A record with a problem is reported before the blank and bad-line checks, and never
        // becomes the header.
        if (!record.problem.empty()) {
            content.addProblem(record.line, record.problem);
            continue;
        }
        if (blank(record)) {
            continue;
        }
        if (touchesBadLine(record, text.badLines)) {
            content.addProblem(record.line, "有无法识别的字符（文件编码不是 " + text.encoding + "？）");
            continue;
        }
        // Only the first record that passes these checks can be a header; if it is not one, it is
        // read as a data row below.
        if (first) {
            first = false;
            layout = headerLayout(record);
            if (layout) {
                continue;
            }
        }
        // The layout fixed by the first record applies to every later row.
        if (!layout) {
            addPlainRow(record, content);
        } else if (layout->multilingual) {
            addMultilingualRow(record, *layout, content);
        } else {
            addNamedRow(record, *layout, content);
        }
    }
}

} // namespace lindora
