#pragma once

#include "Translator.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lindora::translated {

// Translates by terminology: the longest run of source words that is a known term
// (ignoring ASCII case) is replaced by its meaning, and everything it does not
// know stays as it stands. The terms live in memory, one table per language
// (the 语种 of the terminology table), as a tree of their words: a lookup is one
// hash probe per word and per gap between words, and a term costs memory for its
// own words only.
class GlossaryTranslator final : public Translator {
public:
    // No real term is longer than this: anything longer (a sentence, a value
    // written to fill the table) is skipped at load, so neither the load nor the
    // matching of a request ever walks further than this from a word.
    static constexpr std::size_t kMaxTermWords = 12;
    static constexpr std::size_t kMaxTermBytes = 256;

    GlossaryTranslator() = default;

    // Reads every row of the table 词汇表 (编号, 单词, 词义, 语种, 类别, 地域) of
    // an SQLite file, opened read-only. When a term has several rows, the one of
    // 地域 "中国大陆" and 类别 "通用" wins, else the lowest 编号 (the seed numbers a
    // term's general rows commonest Chinese word first). Returns false and a
    // one-line reason when the file cannot be read.
    bool loadDatabase(const std::string& path, std::string* error);

    // language is a 语种 value ("英语"); an empty one counts as English. A word of
    // more than kMaxTermWords words or kMaxTermBytes bytes is counted in
    // skippedTerms() and left out.
    void addTerm(std::string_view language, std::string_view word, std::string_view meaning);

    std::size_t termCount() const { return m_termCount; }
    std::size_t skippedTerms() const { return m_skippedTerms; }

    TranslationResult translate(std::string_view text, std::string_view languageCode) const override;
    std::string describe() const override;

    // The 语种 whose terms serve a language code; unknown codes count as English.
    static std::string languageOfCode(std::string_view languageCode);

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    // Edge keys are (node << 32 | token), numbers that grow together: the
    // standard identity hash would pile them into a few buckets.
    struct EdgeHash {
        std::size_t operator()(std::uint64_t key) const
        {
            key ^= key >> 33;
            key *= 0xff51afd7ed558ccdULL;
            key ^= key >> 33;
            key *= 0xc4ceb9fe1a85ec53ULL;
            key ^= key >> 33;
            return static_cast<std::size_t>(key);
        }
    };

    // The terms of one language as a tree: a term is the path from the root
    // through its first word, then each further word with the key of the gap
    // before it (" york", ".s"). Words are in lower case; each such text is
    // numbered once as a token.
    struct Table {
        std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> tokens;
        // (node << 32 | token) -> the node it leads to; node 0 is the root
        std::unordered_map<std::uint64_t, std::uint32_t, EdgeHash> children;
        // per node: index into meanings, or kNoMeaning where no term ends
        std::vector<std::uint32_t> meaningOfNode{kNoMeaning};
        std::vector<std::string> meanings;

        std::uint32_t token(std::string_view text) const;
        std::uint32_t child(std::uint32_t node, std::uint32_t token) const;
    };

    static constexpr std::uint32_t kNoMeaning = UINT32_MAX;
    static constexpr std::uint32_t kNone = UINT32_MAX;

    std::unordered_map<std::string, Table> m_tables;
    std::size_t m_termCount = 0;
    std::size_t m_skippedTerms = 0;
};

} // namespace lindora::translated
