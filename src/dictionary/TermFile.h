#pragma once

#include "dictionary/DictionaryStatements.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lindora {

// The three kinds of term file: TBX (TBX 2 "martif" and TBX 3 "tbx" read, TBX 3
// TBX-Basic written), CSV (RFC 4180) and TSV (a tab-separated glossary).
enum class TermFileFormat { Tbx, Csv, Tsv };

// "TBX", "CSV", "TSV".
std::string_view TermFileFormatName(TermFileFormat format);
// ".tbx", ".csv", ".tsv".
std::string_view TermFileExtension(TermFileFormat format);
// By the name's extension (.tbx/.xml, .csv, .tsv/.tab/.txt, any case); nothing for others.
std::optional<TermFileFormat> TermFileFormatForPath(std::string_view path);
// By the name ("tbx", "csv", "tsv", any case); nothing for others.
std::optional<TermFileFormat> TermFileFormatNamed(std::string_view name);

// One row of 词汇表 read from a file, with the line it starts on. An empty 语种 means
// the file does not say: the import fills in the language the user chose.
struct ImportedTerm {
    TermFields fields;
    int line = 0;

    bool operator==(const ImportedTerm&) const = default;
};

// A line or entry that could not be read: where it starts, and why.
struct TermFileProblem {
    int line = 0;
    std::string reason;

    bool operator==(const TermFileProblem&) const = default;
};

// "第 12 行：引号没有闭合".
std::string TermFileProblemText(const TermFileProblem& problem);

// What a term file holds, as rows of 词汇表.
struct TermFileContent {
    // The file could not be read at all (missing, unreadable, too large); nothing else
    // is filled in then.
    std::string error;

    TermFileFormat format = TermFileFormat::Csv;
    std::string encoding; // "UTF-8", "UTF-8（带 BOM）", "UTF-16LE", "GB18030", ...
    std::vector<ImportedTerm> terms;

    // The first kMaxProblems problems, in file order; problemCount counts them all.
    static constexpr std::size_t kMaxProblems = 1000;
    std::vector<TermFileProblem> problems;
    std::size_t problemCount = 0;

    // Concepts (TBX entries, rows of a spreadsheet with language columns) without a
    // Chinese term ("无中文术语 N 条"), and with a Chinese term but no term in a language
    // the program knows.
    std::size_t withoutChinese = 0;
    std::size_t withoutForeign = 0;
    // Terms in languages the program does not know (their rows are not made).
    std::size_t otherLanguageTerms = 0;

    void addProblem(int line, std::string reason);
    // True when some row leaves its 语种 to the user's choice.
    bool needsLanguage() const;
};

// Files larger than this are refused instead of read (a term base of a million
// concepts is far smaller).
inline constexpr std::size_t kMaxTermFileBytes = 256u * 1024 * 1024;

} // namespace lindora
