#pragma once

#include "dictionary/TermFile.h"

#include <string>
#include <utility>
#include <vector>

namespace lindora {

// The terms of one concept of a multilingual file (a TBX entry, a spreadsheet row with
// language columns) before they become rows of 词汇表.
struct TermConcept {
    int line = 0;
    std::string category; // empty: 通用
    // Chinese terms with their 地域, and foreign terms with their 语种, in file order.
    std::vector<std::pair<std::string, std::string>> chinese;
    std::vector<std::pair<std::string, std::string>> foreign;
    std::size_t otherLanguageTerms = 0;

    bool empty() const { return chinese.empty() && foreign.empty() && otherLanguageTerms == 0; }
};

// A concept that would make more rows than this (terms times 地域) is reported
// instead: no real concept comes near it.
inline constexpr std::size_t kMaxRowsPerConcept = 10000;

// Adds the concept's rows to content: one row for each foreign term and each 地域 of
// its Chinese terms, whose 词义 joins that 地域's Chinese terms with "/". A concept
// without a Chinese term, or without a foreign one, only counts.
void AddConceptRows(const TermConcept& entry, TermFileContent& content);

} // namespace lindora
