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

    // A term made ready for the tree (see prepareTerm): the 语种 of its table and
    // its path, the first word, then each further word with the key of the gap
    // before it ("New  York" -> "new", " york").
    struct PreparedTerm {
        std::string table;
        std::vector<std::string> path;
    };
    enum class TermFit {
        Fits,
        TooLong,  // over kMaxTermWords words or kMaxTermBytes bytes: counted as skipped
        NoTerm,   // nothing the matcher could ever meet (no words, a lone function word)
    };
    // What addTerm does before it touches the tree, so a caller that keeps terms
    // (the live glossary) does it once per row instead of once per rebuild.
    static TermFit prepareTerm(std::string_view language, std::string_view word, PreparedTerm& term);
    // Adds a prepared term; the first meaning given for a term wins. meaning is trimmed.
    void insertTerm(std::string_view table, const std::vector<std::string_view>& path, std::string_view meaning);
    void countSkippedTerm() { ++m_skippedTerms; }
    // Sizes a table for terms whose paths have this many pieces in all, so that
    // building it never grows its arrays.
    void reserveTable(std::string_view table, std::size_t pieces);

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

    static constexpr std::uint32_t kNoMeaning = UINT32_MAX;
    static constexpr std::uint32_t kNone = UINT32_MAX;

    // The terms of one language as a tree: a term is the path from the root
    // through its first word, then each further word with the key of the gap
    // before it (" york", ".s"). Words are in lower case; each such text is
    // numbered once as a token. Everything lives in a few flat arrays, so a table
    // of a hundred thousand terms is built (and freed) in tens of milliseconds: the
    // live glossary builds a new one after each change of the terms.
    struct Table {
        // token i is tokenText[tokenStart[i], tokenStart[i + 1])
        std::string tokenText;
        std::vector<std::uint32_t> tokenStart{0};
        // open addressing over token numbers + 1 (0: free), by the hash of their text
        std::vector<std::uint32_t> tokenSlots;
        // open addressing over edges (node << 32 | token) -> the node it leads to;
        // node 0 is the root; a slot with the node kNone is free
        struct Edge {
            std::uint64_t key = 0;
            std::uint32_t node = kNone;
        };
        std::vector<Edge> edgeSlots;
        std::size_t edgeCount = 0;
        // per node: the number of its meaning, or kNoMeaning where no term ends;
        // meaning i is meaningText[meaningStart[i], meaningStart[i + 1])
        std::vector<std::uint32_t> meaningOfNode{kNoMeaning};
        std::string meaningText;
        std::vector<std::uint32_t> meaningStart{0};

        std::uint32_t token(std::string_view text) const;
        std::uint32_t child(std::uint32_t node, std::uint32_t token) const;
        std::string_view tokenAt(std::uint32_t token) const;
        std::string_view meaning(std::uint32_t meaning) const;
        std::uint32_t addToken(std::string_view text);
        void reserve(std::size_t pieces);
        // the node the edge leads to, made when it is new
        std::uint32_t addChild(std::uint32_t node, std::uint32_t token);
    };

    std::unordered_map<std::string, Table, TextHash, std::equal_to<>> m_tables;
    std::size_t m_termCount = 0;
    std::size_t m_skippedTerms = 0;
};

} // namespace lindora::translated
