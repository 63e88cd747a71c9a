#pragma once

#include "Translator.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace lindora::translated {

// Translates by terminology: the longest run of source words that is a known term
// (ignoring ASCII case) is replaced by its meaning, and everything it does not
// know stays as it stands. The terms live in memory, one table per language
// (the 语种 of the terminology table), so a lookup is a few hash probes per word.
class GlossaryTranslator final : public Translator {
public:
    GlossaryTranslator() = default;

    // Reads every row of the table 词汇表 (编号, 单词, 词义, 语种, 类别, 地域) of
    // an SQLite file, opened read-only. When a term has several rows, the one of
    // 地域 "中国大陆" and 类别 "通用" wins, else the lowest 编号 (the seed numbers a
    // term's general rows commonest Chinese word first). Returns false and a
    // one-line reason when the file cannot be read.
    bool loadDatabase(const std::string& path, std::string* error);

    // language is a 语种 value ("英语"); an empty one counts as English.
    void addTerm(std::string_view language, std::string_view word, std::string_view meaning);

    std::size_t termCount() const { return m_termCount; }

    TranslationResult translate(std::string_view text, std::string_view languageCode) const override;
    std::string describe() const override;

    // The 语种 whose terms serve a language code; unknown codes count as English.
    static std::string languageOfCode(std::string_view languageCode);

private:
    struct Table {
        std::unordered_map<std::string, std::string> terms;
        // every key that is the start of a longer term, so a match is extended
        // only while a longer term can still follow
        std::unordered_set<std::string> prefixes;
    };

    std::unordered_map<std::string, Table> m_tables;
    std::size_t m_termCount = 0;
};

} // namespace lindora::translated
