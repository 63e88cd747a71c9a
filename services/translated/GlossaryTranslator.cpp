/*
 * Builds and uses the in-memory glossary. Rows from an SQLite table or from a caller go through
 * prepareTerm, which splits, lower-cases and bounds each term, and insertTerm then threads the
 * resulting path into the tree of that language's Table. Each Table keeps tokens, edges and
 * meanings in flat arrays, with two open-addressed hash tables whose sizes are powers of two and
 * which stay at most half full. translate picks the table by language code and looks up every word
 * and gap of the request once. It then replaces the longest known runs of words, left to right,
 * and copies everything else unchanged.
 */
#include "GlossaryTranslator.h"

#include "support/Strings.h"
#include "support/TermWords.h"
#include "support/Text.h"

#include <sqlite3.h>
#include <vector>

namespace lindora::translated {

namespace {

// How the text between two words enters a key: blanks alone become one blank,
// punctuation stays without its blanks ("U.S." and "U. S." both give "u.s").
// Longer stretches of punctuation end a phrase: false.
bool gapKey(std::string_view gap, std::string& key)
{
    // The key is built from scratch, so a reused string never carries an earlier gap.
    key.clear();
    std::size_t pos = 0;
    while (pos < gap.size()) {
        const Utf8Char c = DecodeUtf8(gap.substr(pos));
        if (!IsTermBlank(c.codePoint)) {
            key.append(gap.substr(pos, c.length));
            // The limit counts bytes, not characters: "U. S." keeps ".", but two three-byte
            // punctuation marks (6 bytes) already fail.
            if (key.size() > 4) {
                return false;
            }
        }
        pos += c.length;
    }
    // A gap of blanks only becomes a single blank, so "New  York" and "New York" meet the same key
    // " york".
    if (key.empty()) {
        key = " ";
    }
    return true;
}

struct LanguageName {
    std::string_view code;
    std::string_view language;
};

constexpr LanguageName kLanguages[] = {
    {"lienzh", "英语"}, {"fr", "法语"},     {"dezh", "德语"},     {"ru", "俄语"},     {"ja", "日语"},
    {"ko", "韩语"},     {"it", "意大利语"}, {"eszh", "西班牙语"}, {"ar", "阿拉伯语"}, {"el", "希腊语"},
};

constexpr std::string_view kEnglish = "英语";

} // namespace

std::string GlossaryTranslator::languageOfCode(std::string_view languageCode)
{
    // The first entry whose code equals the given one exactly wins.
    for (const auto& entry : kLanguages) {
        if (entry.code == languageCode) {
            return std::string(entry.language);
        }
    }
    // An unknown or empty code falls back to the English table.
    return std::string(kEnglish);
}

namespace {

// Edge keys are (node << 32 | token), numbers that grow together: mixed so that
// they spread over the slots.
std::size_t edgeHash(std::uint64_t key)
{
    // Only the low bits survive the mask in child and addChild, so the shifts must carry the node
    // half of the key down into them.
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    key *= 0xc4ceb9fe1a85ec53ULL;
    key ^= key >> 33;
    return static_cast<std::size_t>(key);
}

std::size_t textHash(std::string_view text)
{
    return std::hash<std::string_view>{}(text);
}

} // namespace

std::string_view GlossaryTranslator::Table::tokenAt(std::uint32_t token) const
{
    // tokenStart holds one more entry than there are tokens, so token + 1 is a valid index for
    // every real token; meaning uses the same layout.
    return std::string_view(tokenText).substr(tokenStart[token], tokenStart[token + 1] - tokenStart[token]);
}

std::string_view GlossaryTranslator::Table::meaning(std::uint32_t number) const
{
    return std::string_view(meaningText).substr(meaningStart[number], meaningStart[number + 1] - meaningStart[number]);
}

std::uint32_t GlossaryTranslator::Table::token(std::string_view text) const
{
    // A table that never got a token or a reserve has no slots, and the mask below needs a
    // power-of-two size.
    if (tokenSlots.empty()) {
        return kNone;
    }
    const std::size_t mask = tokenSlots.size() - 1;
    // Stored values are token numbers plus one. The probe ends because the slots stay at most half
    // full, so a free slot (0) is always met.
    for (std::size_t slot = textHash(text) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = tokenSlots[slot];
        if (entry == 0) {
            return kNone;
        }
        if (tokenAt(entry - 1) == text) {
            return entry - 1;
        }
    }
}

std::uint32_t GlossaryTranslator::Table::addToken(std::string_view text)
{
    const std::uint32_t known = token(text);
    if (known != kNone) {
        return known;
    }
    // tokenStart starts as {0}, so its size minus one is the next token number, and the first
    // token is 0.
    const auto number = static_cast<std::uint32_t>(tokenStart.size() - 1);
    tokenText.append(text);
    tokenStart.push_back(static_cast<std::uint32_t>(tokenText.size()));
    // at most half full, so a probe ends soon
    if ((number + 1) * 2 > tokenSlots.size()) {
        std::vector<std::uint32_t> slots(std::max<std::size_t>(64, tokenSlots.size() * 2), 0);
        const std::size_t mask = slots.size() - 1;
        for (std::uint32_t i = 0; i <= number; ++i) {
            std::size_t slot = textHash(tokenAt(i)) & mask;
            while (slots[slot] != 0) {
                slot = (slot + 1) & mask;
            }
            slots[slot] = i + 1;
        }
        tokenSlots = std::move(slots);
    } else {
        const std::size_t mask = tokenSlots.size() - 1;
        std::size_t slot = textHash(text) & mask;
        while (tokenSlots[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        tokenSlots[slot] = number + 1;
    }
    return number;
}

void GlossaryTranslator::Table::reserve(std::size_t pieces)
{
    // Slots start at 64 and double until they hold twice the pieces: 100 pieces give 256 slots,
    // keeping both hash tables at most half full while building.
    std::size_t slots = 64;
    while (slots < pieces * 2) {
        slots *= 2;
    }
    // Only a table that holds nothing yet is sized, so reserving after terms were inserted changes
    // nothing. meaningOfNode needs at most one node per piece plus the root.
    if (tokenSlots.empty() && edgeSlots.empty()) {
        tokenSlots.assign(slots, 0);
        edgeSlots.assign(slots, Edge{});
        meaningOfNode.reserve(pieces + 1);
        tokenStart.reserve(pieces + 1);
    }
}

void GlossaryTranslator::reserveTable(std::string_view tableName, std::size_t pieces)
{
    auto found = m_tables.find(tableName);
    if (found == m_tables.end()) {
        found = m_tables.emplace(std::string(tableName), Table{}).first;
    }
    found->second.reserve(pieces);
}

std::uint32_t GlossaryTranslator::Table::child(std::uint32_t node, std::uint32_t token) const
{
    // In translate, a word or gap the table never saw arrives as kNone, so a failed token lookup
    // ends the walk here.
    if (node == kNone || token == kNone || edgeSlots.empty()) {
        return kNone;
    }
    const std::uint64_t key = static_cast<std::uint64_t>(node) << 32 | token;
    const std::size_t mask = edgeSlots.size() - 1;
    for (std::size_t slot = edgeHash(key) & mask;; slot = (slot + 1) & mask) {
        const Edge& edge = edgeSlots[slot];
        // Edges only ever lead to nodes 1 and up, so a node of kNone can mark a free slot.
        if (edge.node == kNone) {
            return kNone;
        }
        if (edge.key == key) {
            return edge.node;
        }
    }
}

std::uint32_t GlossaryTranslator::Table::addChild(std::uint32_t node, std::uint32_t token)
{
    const std::uint32_t known = child(node, token);
    if (known != kNone) {
        return known;
    }
    // Grows before inserting, by the same half-full rule as the tokens, so the probe below always
    // finds a free slot.
    if ((edgeCount + 1) * 2 > edgeSlots.size()) {
        std::vector<Edge> slots(std::max<std::size_t>(64, edgeSlots.size() * 2));
        const std::size_t mask = slots.size() - 1;
        for (const Edge& edge : edgeSlots) {
            if (edge.node == kNone) {
                continue;
            }
            std::size_t slot = edgeHash(edge.key) & mask;
            while (slots[slot].node != kNone) {
                slot = (slot + 1) & mask;
            }
            slots[slot] = edge;
        }
        edgeSlots = std::move(slots);
    }
    const std::uint64_t key = static_cast<std::uint64_t>(node) << 32 | token;
    const std::size_t mask = edgeSlots.size() - 1;
    std::size_t slot = edgeHash(key) & mask;
    while (edgeSlots[slot].node != kNone) {
        slot = (slot + 1) & mask;
    }
    // The new node takes the next index of meaningOfNode and has no meaning until insertTerm gives
    // it one.
    const auto made = static_cast<std::uint32_t>(meaningOfNode.size());
    meaningOfNode.push_back(kNoMeaning);
    edgeSlots[slot] = Edge{key, made};
    ++edgeCount;
    return made;
}

GlossaryTranslator::TermFit GlossaryTranslator::prepareTerm(std::string_view language, std::string_view word,
                                                            PreparedTerm& term)
{
    // Clearing before resize makes every piece start empty; resize alone would keep earlier
    // strings when term is reused, and the first word would be appended to them.
    term.path.clear();
    // The byte bound is checked on the trimmed word before the split, so an overlong value is
    // never split into words.
    if (Trim(word).size() > kMaxTermBytes) {
        return TermFit::TooLong;
    }
    const std::vector<WordSpan> spans = SplitTermWords(word);
    if (spans.empty()) {
        return TermFit::NoTerm;
    }
    if (spans.size() > kMaxTermWords) {
        return TermFit::TooLong;
    }
    // the first word, then each further word with the key of the gap before it:
    // "New  York" -> "new", " york"
    term.path.resize(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        // Each piece after the first starts with its gap key, followed by the lower-cased word:
        // "U. S." gives "u", ".s".
        if (i > 0 && !gapKey(word.substr(spans[i - 1].end, spans[i].begin - spans[i - 1].end), term.path[i])) {
            return TermFit::NoTerm; // a text the matcher could never meet
        }
        AppendLowerAscii(term.path[i], word.substr(spans[i].begin, spans[i].end - spans[i].begin));
    }
    term.table = language.empty() ? std::string(kEnglish) : std::string(Trim(language));
    // Only a single English function word is dropped; in other languages, or inside a longer term,
    // such a word is kept.
    if (spans.size() == 1 && term.table == kEnglish && IsEnglishFunctionWord(term.path.front())) {
        return TermFit::NoTerm;
    }
    return TermFit::Fits;
}

void GlossaryTranslator::addTerm(std::string_view language, std::string_view word, std::string_view meaning)
{
    // A row without a meaning is dropped before preparing and is not counted as skipped.
    if (Trim(meaning).empty()) {
        return;
    }
    PreparedTerm term;
    switch (prepareTerm(language, word, term)) {
    case TermFit::TooLong:
        ++m_skippedTerms;
        return;
    case TermFit::NoTerm:
        return;
    case TermFit::Fits:
        break;
    }
    const std::vector<std::string_view> path(term.path.begin(), term.path.end());
    insertTerm(term.table, path, meaning);
}

void GlossaryTranslator::insertTerm(std::string_view tableName, const std::vector<std::string_view>& path,
                                    std::string_view meaning)
{
    const std::string_view cleanMeaning = Trim(meaning);
    if (cleanMeaning.empty() || path.empty()) {
        return;
    }
    auto found = m_tables.find(tableName);
    if (found == m_tables.end()) {
        found = m_tables.emplace(std::string(tableName), Table{}).first;
    }
    Table& table = found->second;
    // Walks from the root and makes the tokens and nodes that are missing, so terms that share
    // their first pieces share their nodes.
    std::uint32_t node = 0;
    for (const std::string_view text : path) {
        node = table.addChild(node, table.addToken(text));
    }
    // the first row of a term wins
    if (table.meaningOfNode[node] == kNoMeaning) {
        // The meaning number is meaningStart's size minus one, taken before appending, just as
        // tokens are numbered. m_termCount therefore counts distinct terms, not rows.
        table.meaningOfNode[node] = static_cast<std::uint32_t>(table.meaningStart.size() - 1);
        table.meaningText.append(cleanMeaning);
        table.meaningStart.push_back(static_cast<std::uint32_t>(table.meaningText.size()));
        ++m_termCount;
    }
}

bool GlossaryTranslator::loadDatabase(const std::string& path, std::string* error)
{
    sqlite3* db = nullptr;
    // sqlite3_open_v2 may hand back a handle even when it fails, so this path closes it too;
    // closing a null handle does nothing.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        if (error) {
            *error = "cannot open database " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        }
        sqlite3_close(db);
        return false;
    }
    // Another process may hold the file for a moment: lindora-dictd starting on it,
    // or folding in the log a killed run left. Wait for it instead of giving up.
    constexpr int kBusyTimeoutMs = 10000;
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_stmt* statement = nullptr;
    // A word may have several rows (regions, domains): the mainland, general
    // meaning is preferred, then the lowest number.
    const char* sql = "SELECT 单词, 词义, 语种 FROM 词汇表 "
                      "ORDER BY 地域 IS NOT '中国大陆', 类别 IS NOT '通用', 编号";
    // IS NOT yields 0 on a match, so mainland rows sort first, then general ones, then by 编号.
    // Together with the first-wins rule of insertTerm, this ordering gives the preference.
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        if (error) {
            *error = "cannot read table 词汇表 of " + path + ": " + sqlite3_errmsg(db);
        }
        sqlite3_close(db);
        return false;
    }
    // NULL columns become empty views. The views are valid only until the next step, and
    // insertTerm copies what it keeps.
    const auto column = [statement](int i) {
        const unsigned char* text = sqlite3_column_text(statement, i);
        return text ? std::string_view(reinterpret_cast<const char*>(text),
                                       static_cast<std::size_t>(sqlite3_column_bytes(statement, i)))
                    : std::string_view();
    };
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        // Columns follow the SELECT: column 2 is 语种, column 0 is 单词 and column 1 is 词义.
        addTerm(column(2), column(0), column(1));
    }
    // Any step result other than SQLITE_DONE ends the loop and counts as a failure; terms added
    // before it stay in the tables.
    const bool ok = rc == SQLITE_DONE;
    if (!ok && error) {
        *error = "cannot read table 词汇表 of " + path + ": " + sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ok;
}

TranslationResult GlossaryTranslator::translate(std::string_view text, std::string_view languageCode) const
{
    TranslationResult result;
    result.ok = true;
    const auto found = m_tables.find(languageOfCode(languageCode));
    // With no table for the language, the text comes back unchanged apart from RepairUtf8, and ok
    // is still set.
    if (found == m_tables.end()) {
        result.text = RepairUtf8(text);
        return result;
    }
    const Table& table = found->second;
    const std::vector<WordSpan> spans = SplitTermWords(text);

    // Every word and every gap is looked up once; the matching below then only
    // follows the tree from token to token.
    std::string lower; // the text with ASCII letters in lower case, at the same offsets
    lower.reserve(text.size());
    // AppendLowerAscii changes only ASCII letters, so the spans found in text index lower at the
    // same offsets.
    AppendLowerAscii(lower, text);
    // the token of each word as a term's first word, and as a further word with
    // the gap before it
    std::vector<std::uint32_t> firstTokens(spans.size(), kNone);
    std::vector<std::uint32_t> nextTokens(spans.size(), kNone);
    std::string key;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const std::string_view word = std::string_view(lower).substr(spans[i].begin, spans[i].end - spans[i].begin);
        firstTokens[i] = table.token(word);
        // The gap comes from text and the word from lower, the same way prepareTerm builds its
        // pieces. A gap that gapKey rejects leaves kNone, so no term crosses it.
        if (i > 0 && gapKey(text.substr(spans[i - 1].end, spans[i].begin - spans[i - 1].end), key)) {
            key += word;
            nextTokens[i] = table.token(key);
        }
    }

    std::string out;
    out.reserve(text.size() * 2);
    std::size_t copied = 0; // text before this offset is already in out
    std::size_t i = 0;
    while (i < spans.size()) {
        std::uint32_t meaning = kNoMeaning;
        std::size_t last = i;
        std::size_t j = i;
        std::uint32_t node = table.child(0, firstTokens[i]);
        // Follows the tree from word i as far as it goes and remembers the last node where a term
        // ends, so the longest term wins. With "new" and "new york" known, "New York City" ends a
        // term at "new" and again at " york"; " city" leads nowhere, so words 0 and 1 are
        // replaced.
        while (node != kNone) {
            if (table.meaningOfNode[node] != kNoMeaning) {
                meaning = table.meaningOfNode[node];
                last = j;
            }
            if (j + 1 >= spans.size()) {
                break;
            }
            node = table.child(node, nextTokens[j + 1]);
            ++j;
        }
        if (meaning != kNoMeaning) {
            // The text between matches, unmatched words included, is copied from the original with
            // its case.
            out.append(text.substr(copied, spans[i].begin - copied));
            out += table.meaning(meaning);
            // Matching resumes after the replaced run, so replacements never overlap.
            copied = spans[last].end;
            i = last + 1;
        } else {
            ++i;
        }
    }
    out.append(text.substr(copied));
    result.text = RepairUtf8(out);
    return result;
}

std::string GlossaryTranslator::describe() const
{
    return "glossary, " + std::to_string(m_termCount) + " terms";
}

} // namespace lindora::translated
