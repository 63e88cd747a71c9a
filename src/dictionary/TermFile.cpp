/*
 * Maps term file formats to their names and extensions and back, keeps read problems up to a cap,
 * and turns one parsed concept into rows of 词汇表. AddConceptRows keeps the counters on
 * TermFileContent. Each concept either adds to withoutChinese or withoutForeign, or yields one row
 * per pair of a distinct foreign term and a Chinese region. Each row's meaning holds all of that
 * region's Chinese terms.
 */
#include "dictionary/TermFile.h"

#include "dictionary/TermConcept.h"
#include "dictionary/TermLanguages.h"
#include "support/Strings.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

namespace lindora {

namespace {

// Returns the extension with its dot, lowercased; a dot counts only after the last slash. So
// "a/B.TBX" gives ".tbx", and "v1.2/list" gives nothing.
std::string lowerExtension(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return {};
    }
    return LowerAscii(path.substr(dot));
}

} // namespace

std::string_view TermFileFormatName(TermFileFormat format)
{
    switch (format) {
    case TermFileFormat::Tbx:
        return "TBX";
    case TermFileFormat::Csv:
        return "CSV";
    case TermFileFormat::Tsv:
        return "TSV";
    }
    // This is reached only by a value outside the three enumerators, which falls back to CSV.
    return "CSV";
}

std::string_view TermFileExtension(TermFileFormat format)
{
    switch (format) {
    case TermFileFormat::Tbx:
        return ".tbx";
    case TermFileFormat::Csv:
        return ".csv";
    case TermFileFormat::Tsv:
        return ".tsv";
    }
    return ".csv";
}

std::optional<TermFileFormat> TermFileFormatForPath(std::string_view path)
{
    const std::string ext = lowerExtension(path);
    // Reading also accepts .xml as TBX and .tab or .txt as TSV, besides each format's own
    // extension.
    if (ext == ".tbx" || ext == ".xml") {
        return TermFileFormat::Tbx;
    }
    if (ext == ".csv") {
        return TermFileFormat::Csv;
    }
    if (ext == ".tsv" || ext == ".tab" || ext == ".txt") {
        return TermFileFormat::Tsv;
    }
    return std::nullopt;
}

std::optional<TermFileFormat> TermFileFormatNamed(std::string_view name)
{
    const std::string key = LowerAscii(name);
    if (key == "tbx") {
        return TermFileFormat::Tbx;
    }
    if (key == "csv") {
        return TermFileFormat::Csv;
    }
    if (key == "tsv") {
        return TermFileFormat::Tsv;
    }
    return std::nullopt;
}

std::string TermFileProblemText(const TermFileProblem& problem)
{
    return "第 " + std::to_string(problem.line) + " 行：" + problem.reason;
}

void TermFileContent::addProblem(int line, std::string reason)
{
    // problemCount keeps counting past the cap, while problems keeps only the first kMaxProblems,
    // so a report can say how many were left out.
    ++problemCount;
    if (problems.size() < kMaxProblems) {
        problems.push_back({line, std::move(reason)});
    }
}

bool TermFileContent::needsLanguage() const
{
    // An empty terms list gives false.
    return std::any_of(terms.begin(), terms.end(),
                       [](const ImportedTerm& term) { return term.fields.language.empty(); });
}

void AddConceptRows(const TermConcept& entry, TermFileContent& content)
{
    // Unknown-language terms are counted even when the concept makes no rows.
    content.otherLanguageTerms += entry.otherLanguageTerms;
    if (entry.chinese.empty()) {
        // A concept with no terms at all counts toward nothing.
        if (!entry.foreign.empty() || entry.otherLanguageTerms > 0) {
            ++content.withoutChinese;
        }
        return;
    }
    if (entry.foreign.empty()) {
        ++content.withoutForeign;
        return;
    }
    // 地域 in the order they first appear, each with its 词义: its terms, each once,
    // joined by "/". Sets keep a hostile entry of many thousand terms linear.
    std::vector<std::string> regions;
    std::unordered_map<std::string, std::string> meanings;
    std::unordered_set<std::string> seenChinese;
    for (const auto& [region, term] : entry.chinese) {
        auto [it, added] = meanings.try_emplace(region);
        if (added) {
            regions.push_back(region);
        }
        // The '\0' separator keeps region "a" with term "bc" distinct from region "ab" with term
        // "c".
        if (seenChinese.insert(region + '\0' + term).second) {
            // Chinese terms (CN,计算机), (TW,電腦), (CN,电脑), (CN,计算机) give regions [CN, TW], with CN
            // meaning "计算机/电脑" and TW "電腦".
            it->second += it->second.empty() ? term : "/" + term;
        }
    }
    std::vector<const std::pair<std::string, std::string>*> foreign;
    std::unordered_set<std::string> seenForeign;
    for (const auto& term : entry.foreign) {
        // A repeated pair is dropped; the first one keeps its place.
        if (seenForeign.insert(term.first + '\0' + term.second).second) {
            foreign.push_back(&term);
        }
    }
    // The size check comes before any row is made, so an oversized concept adds nothing but a
    // problem. For example, 3 foreign terms times 2 regions make 6 rows.
    if (foreign.size() * regions.size() > kMaxRowsPerConcept) {
        content.addProblem(entry.line, "条目太大（超过 " + std::to_string(kMaxRowsPerConcept) + " 条词条）");
        return;
    }
    // A concept without a category gets kDefaultTermCategory.
    const std::string category = entry.category.empty() ? std::string(kDefaultTermCategory) : entry.category;
    for (const auto* term : foreign) {
        for (const std::string& region : regions) {
            // Rows come out grouped by foreign term, then by region in first-seen order, all
            // carrying the concept's starting line.
            content.terms.push_back({{term->second, meanings[region], term->first, category, region}, entry.line});
        }
    }
}

} // namespace lindora
