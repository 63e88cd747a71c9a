#include "convert/ScriptConversion.h"

#include "convert/PhraseTrie.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace lindora {

namespace {

// One changed character: its GBK code, the GBK code of the converted character,
// and the two as Unicode code points (every GBK character is in the BMP).
struct ScriptTablePair {
    std::uint16_t from;
    std::uint16_t to;
    char16_t fromUnicode;
    char16_t toUnicode;
};

#include "gbk-script-tables.inc"
#include "script-phrases.inc"

template <std::size_t N> constexpr GbkTable buildGbkTable(const ScriptTablePair (&pairs)[N])
{
    GbkTable table{};
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const int index =
                GbkTableIndex(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
            if (index >= 0)
                table[static_cast<std::size_t>(index)] = static_cast<std::uint16_t>(lead << 8 | trail);
        }
    }
    for (const ScriptTablePair& pair : pairs)
        table[static_cast<std::size_t>(GbkTableIndex(pair.from >> 8, pair.from & 0xFF))] = pair.to;
    return table;
}

// The same mapping over UTF-16 code units, for text that stays Unicode.
using UnicodeMap = std::array<char16_t, 0x10000>;

template <std::size_t N> constexpr UnicodeMap buildUnicodeMap(const ScriptTablePair (&pairs)[N])
{
    UnicodeMap map{};
    for (std::size_t unit = 0; unit < map.size(); ++unit)
        map[unit] = static_cast<char16_t>(unit);
    for (const ScriptTablePair& pair : pairs)
        map[pair.fromUnicode] = pair.toUnicode;
    return map;
}

constexpr GbkTable kTraditionalToSimplified = buildGbkTable(kTraditionalToSimplifiedPairs);
constexpr GbkTable kSimplifiedToTraditional = buildGbkTable(kSimplifiedToTraditionalPairs);
constexpr UnicodeMap kTraditionalToSimplifiedUnicode = buildUnicodeMap(kTraditionalToSimplifiedPairs);
constexpr UnicodeMap kSimplifiedToTraditionalUnicode = buildUnicodeMap(kSimplifiedToTraditionalPairs);

// The walk's view of a table: one entry for every pair of bytes (lead byte high),
// the table's entry for a lead and a trail byte, the pair itself for any other
// pair. A lead byte followed by a byte that is no trail byte then keeps both:
// such a second byte (below 0x40, 0x7F or 0xFF) is never a lead byte and would
// be kept on its own anyway, so the walk can always move on by two after a lead
// byte, with a single lookup and no range tests.
using PairTable = std::array<std::uint16_t, 0x10000>;

constexpr PairTable buildPairTable(const GbkTable& table)
{
    PairTable pairs{};
    for (unsigned pair = 0; pair < pairs.size(); ++pair) {
        const int index =
            GbkTableIndex(static_cast<unsigned char>(pair >> 8), static_cast<unsigned char>(pair & 0xFF));
        pairs[pair] = index < 0 ? static_cast<std::uint16_t>(pair) : table[static_cast<std::size_t>(index)];
    }
    return pairs;
}

constexpr PairTable kTraditionalToSimplifiedPairTable = buildPairTable(kTraditionalToSimplified);
constexpr PairTable kSimplifiedToTraditionalPairTable = buildPairTable(kSimplifiedToTraditional);


// ---- Symbols: the GBK double-byte characters, numbered by their table index. ----

constexpr std::uint16_t kNoSymbol = 0xFFFF;

using SymbolTable = std::array<std::uint16_t, 0x10000>;

// The symbol of each UTF-16 code unit: the table index of the GBK character,
// kNoSymbol for everything else (ASCII, characters outside GBK, surrogates).
constexpr SymbolTable buildUnicodeSymbols()
{
    SymbolTable symbols{};
    for (std::uint16_t& symbol : symbols)
        symbol = kNoSymbol;
    for (std::size_t index = 0; index < kGbkTableSize; ++index) {
        if (kGbkCharacters[index] != 0)
            symbols[kGbkCharacters[index]] = static_cast<std::uint16_t>(index);
    }
    return symbols;
}

constexpr SymbolTable kUnicodeSymbols = buildUnicodeSymbols();

// The GBK code of a symbol (lead byte high).
constexpr std::uint16_t symbolCode(std::uint16_t symbol)
{
    const unsigned lead = 0x81 + symbol / 190u;
    const unsigned cell = symbol % 190u;
    return static_cast<std::uint16_t>(lead << 8 | (cell < 0x3F ? 0x40 + cell : 0x41 + cell));
}

static_assert(symbolCode(0) == 0x8140 && symbolCode(62) == 0x817E && symbolCode(63) == 0x8180 &&
              symbolCode(kGbkTableSize - 1) == 0xFEFE);

// A character mapping in symbols: the symbol each symbol becomes.
using SymbolMap = std::vector<std::uint16_t>;

SymbolMap identityMap()
{
    SymbolMap map(kGbkTableSize);
    for (std::size_t i = 0; i < map.size(); ++i)
        map[i] = static_cast<std::uint16_t>(i);
    return map;
}

SymbolMap symbolMapOf(const GbkTable& table)
{
    SymbolMap map(kGbkTableSize);
    for (std::size_t i = 0; i < map.size(); ++i) {
        const std::uint16_t code = table[i];
        map[i] = static_cast<std::uint16_t>(GbkTableIndex(static_cast<unsigned char>(code >> 8),
                                                          static_cast<unsigned char>(code & 0xFF)));
    }
    return map;
}

// ---- The generated dictionaries, read into symbols. ----

// One dictionary of the data: its phrases (keys of two characters or more) in a
// trie whose values are offsets into values, where each phrase's conversion
// stands, one symbol a character; and its one-character entries.
struct Dictionary {
    std::shared_ptr<PhraseTrie> phrases = std::make_shared<PhraseTrie>(kGbkTableSize);
    std::vector<std::uint16_t> values;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> characters;
};

// The symbols of UTF-8 text, false when a character is not a GBK character.
bool toSymbols(std::string_view utf8, std::vector<std::uint16_t>& symbols)
{
    symbols.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        char32_t cp;
        if (*p < 0x80) {
            cp = *p++;
        } else if ((*p & 0xE0) == 0xC0 && end - p >= 2) {
            cp = (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
            p += 2;
        } else if ((*p & 0xF0) == 0xE0 && end - p >= 3) {
            cp = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
            p += 3;
        } else {
            return false; // four bytes: outside the BMP, so outside GBK
        }
        const std::uint16_t symbol = cp < 0x10000 ? kUnicodeSymbols[cp] : kNoSymbol;
        if (symbol == kNoSymbol)
            return false;
        symbols.push_back(symbol);
    }
    return true;
}

// Reads records "key value\n". A record whose key or value is not GBK text or
// whose value has another length is skipped (the generator writes none).
Dictionary readDictionary(std::string_view records)
{
    Dictionary dictionary;
    // Keys hold half the characters of the records (each of them at least two
    // UTF-8 bytes, and starting with a byte that is no continuation byte), and a
    // key has one edge fewer than characters.
    std::size_t characters = 0;
    std::size_t lines = 0;
    for (const char c : records) {
        const auto byte = static_cast<unsigned char>(c);
        characters += byte >= 0xC0;
        lines += byte == '\n';
    }
    dictionary.phrases->reserve(characters / 2 > lines ? characters / 2 - lines : 0);
    dictionary.values.reserve(characters / 2);

    std::vector<std::uint16_t> key;
    std::vector<std::uint16_t> value;
    while (!records.empty()) {
        const std::size_t lineEnd = records.find('\n');
        const std::string_view line = records.substr(0, lineEnd);
        records.remove_prefix(lineEnd == std::string_view::npos ? records.size() : lineEnd + 1);
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos || !toSymbols(line.substr(0, space), key) ||
            !toSymbols(line.substr(space + 1), value) || key.empty() || key.size() != value.size())
            continue;
        if (key.size() == 1) {
            dictionary.characters.emplace_back(key[0], value[0]);
        } else if (dictionary.phrases->add(key, static_cast<std::uint32_t>(dictionary.values.size()))) {
            dictionary.values.insert(dictionary.values.end(), value.begin(), value.end());
        }
    }
    return dictionary;
}

// The records of a generated dictionary (its length without the final zero; a
// constant expression would have to count the bytes one by one).
template <std::size_t N> std::string_view recordsOf(const char (&data)[N])
{
    return {data, N - 1};
}

class DictionaryCache final {
public:
    const Dictionary& get(std::string_view records)
    {
        auto it = m_dictionaries.find(records.data());
        if (it == m_dictionaries.end())
            it = m_dictionaries.emplace(records.data(), readDictionary(records)).first;
        return it->second;
    }

private:
    std::map<const char*, Dictionary> m_dictionaries;
};

// ---- One conversion stage and the walks over GBK bytes and UTF-16 text. ----

// A stage converts a span of text: the longest phrase of its trie at each
// position, else the character through its map. The maps are over UTF-16 code
// units and over GBK byte pairs (see buildPairTable), owned or the built-in ones.
struct Stage {
    std::shared_ptr<const PhraseTrie> phrases;
    std::vector<std::uint16_t> values;
    const char16_t* unicodeMap = nullptr;
    const std::uint16_t* pairMap = nullptr;
    std::unique_ptr<UnicodeMap> ownUnicodeMap;
    std::unique_ptr<PairTable> ownPairMap;

    void setMap(const SymbolMap& map)
    {
        ownUnicodeMap = std::make_unique<UnicodeMap>();
        ownPairMap = std::make_unique<PairTable>();
        for (std::size_t unit = 0; unit < ownUnicodeMap->size(); ++unit) {
            const std::uint16_t symbol = kUnicodeSymbols[unit];
            (*ownUnicodeMap)[unit] =
                symbol == kNoSymbol ? static_cast<char16_t>(unit) : kGbkCharacters[map[symbol]];
        }
        for (unsigned pair = 0; pair < ownPairMap->size(); ++pair) {
            const int index =
                GbkTableIndex(static_cast<unsigned char>(pair >> 8), static_cast<unsigned char>(pair & 0xFF));
            (*ownPairMap)[pair] = index < 0 ? static_cast<std::uint16_t>(pair)
                                            : symbolCode(map[static_cast<std::size_t>(index)]);
        }
        unicodeMap = ownUnicodeMap->data();
        pairMap = ownPairMap->data();
    }
};

// The walk over UTF-16 text: one code unit a character.
struct UnicodeWalk {
    using Unit = char16_t;
    static std::uint16_t symbolAt(const Unit* in, std::size_t i, std::size_t /*end*/, std::size_t& width)
    {
        width = 1;
        return kUnicodeSymbols[in[i]];
    }
    static void putMapped(const Stage& stage, const Unit* in, std::size_t i, std::size_t /*width*/, Unit* out)
    {
        out[i] = stage.unicodeMap[in[i]];
    }
    static std::size_t putSymbol(std::uint16_t symbol, Unit* out)
    {
        *out = kGbkCharacters[symbol];
        return 1;
    }
};

// The walk over GBK bytes: a lead byte takes the next byte with it; a pair that
// is not a double-byte code is no symbol and is copied.
struct GbkWalk {
    using Unit = unsigned char;
    static std::uint16_t symbolAt(const Unit* in, std::size_t i, std::size_t end, std::size_t& width)
    {
        if (in[i] - 0x81u < 0x7Eu && i + 1 < end) {
            width = 2;
            const int index = GbkTableIndex(in[i], in[i + 1]);
            return index < 0 ? kNoSymbol : static_cast<std::uint16_t>(index);
        }
        width = 1;
        return kNoSymbol;
    }
    static void putMapped(const Stage& stage, const Unit* in, std::size_t i, std::size_t width, Unit* out)
    {
        if (width == 2) {
            const std::uint16_t code = stage.pairMap[in[i] << 8 | in[i + 1]];
            out[i] = static_cast<Unit>(code >> 8);
            out[i + 1] = static_cast<Unit>(code & 0xFF);
        } else {
            out[i] = in[i];
        }
    }
    static std::size_t putSymbol(std::uint16_t symbol, Unit* out)
    {
        const std::uint16_t code = symbolCode(symbol);
        out[0] = static_cast<Unit>(code >> 8);
        out[1] = static_cast<Unit>(code & 0xFF);
        return 2;
    }
};

struct Match {
    std::size_t end = 0; // 0: no phrase
    std::uint32_t value = PhraseTrie::kNoValue;
};

// The longest phrase of trie that starts at i (whose first symbol, width units
// wide, is first and starts a phrase at node) and ends by end.
template <class Walk>
Match longestPhrase(const PhraseTrie& trie, std::uint32_t node, const typename Walk::Unit* in, std::size_t i,
                    std::size_t width, std::size_t end)
{
    Match match;
    std::size_t j = i + width;
    if (trie.value(node) != PhraseTrie::kNoValue)
        match = Match{j, trie.value(node)};
    while (j < end) {
        std::size_t w;
        const std::uint16_t symbol = Walk::symbolAt(in, j, end, w);
        if (symbol == kNoSymbol)
            break;
        node = trie.child(node, symbol);
        if (node == PhraseTrie::kNoNode)
            break;
        j += w;
        if (trie.value(node) != PhraseTrie::kNoValue)
            match = Match{j, trie.value(node)};
    }
    return match;
}

// Converts in[begin, end) into out[begin, end).
template <class Walk>
void convertSpan(const Stage& stage, const typename Walk::Unit* in, std::size_t begin, std::size_t end,
                 typename Walk::Unit* out)
{
    const PhraseTrie* trie = stage.phrases.get();
    std::size_t i = begin;
    while (i < end) {
        std::size_t width;
        const std::uint16_t symbol = Walk::symbolAt(in, i, end, width);
        if (symbol != kNoSymbol && trie != nullptr) {
            if (const std::uint32_t node = trie->root(symbol); node != PhraseTrie::kNoNode) {
                const Match match = longestPhrase<Walk>(*trie, node, in, i, width, end);
                if (match.end != 0) {
                    const std::uint16_t* value = stage.values.data() + match.value;
                    while (i < match.end)
                        i += Walk::putSymbol(*value++, out + i);
                    continue;
                }
            }
        }
        Walk::putMapped(stage, in, i, width, out);
        i += width;
    }
}

} // namespace

// How a direction and variant converts: the stages, each over the output of the
// one before; with segmentation, the text is first cut at the longest phrases of
// that trie (and between them) and every piece goes through the stages on its own.
struct ScriptConverter::Data {
    std::shared_ptr<const PhraseTrie> segmentation;
    std::vector<Stage> stages;
};

namespace {

// The stages of a direction and variant, as OpenCC's configurations chain the
// dictionaries. A stage of characters only that follows another is folded into
// it: its map is applied to the other's map and phrase conversions.
std::unique_ptr<ScriptConverter::Data> buildData(ScriptDirection direction, ScriptVariant variant,
                                                 DictionaryCache& cache)
{
    auto data = std::make_unique<ScriptConverter::Data>();
    const bool toTraditional = direction == ScriptDirection::SimplifiedToTraditional;
    const Dictionary& phrases =
        cache.get(toTraditional ? recordsOf(kSimplifiedToTraditionalPhrases) : recordsOf(kTraditionalToSimplifiedPhrases));

    // The standard stage: phrases, then the built-in character table.
    Stage standard;
    standard.phrases = phrases.phrases;
    standard.values = phrases.values;
    standard.unicodeMap = (toTraditional ? kSimplifiedToTraditionalUnicode : kTraditionalToSimplifiedUnicode).data();
    standard.pairMap =
        (toTraditional ? kSimplifiedToTraditionalPairTable : kTraditionalToSimplifiedPairTable).data();

    if (variant == ScriptVariant::Standard) {
        data->stages.push_back(std::move(standard));
        return data;
    }
    const bool taiwan = variant == ScriptVariant::Taiwan;
    if (toTraditional) {
        // s2tw, s2hk: the standard conversion, then the region's characters.
        const Dictionary& regional = cache.get(taiwan ? recordsOf(kTaiwanVariants) : recordsOf(kHongKongVariants));
        SymbolMap regionalMap = identityMap();
        for (const auto& [from, to] : regional.characters)
            regionalMap[from] = to;
        if (regional.values.empty()) {
            SymbolMap combined = symbolMapOf(ScriptTable(direction));
            for (std::uint16_t& symbol : combined)
                symbol = regionalMap[symbol];
            for (std::uint16_t& symbol : standard.values)
                symbol = regionalMap[symbol];
            standard.setMap(combined);
            data->stages.push_back(std::move(standard));
        } else {
            Stage second;
            second.phrases = regional.phrases;
            second.values = regional.values;
            second.setMap(regionalMap);
            data->segmentation = phrases.phrases;
            data->stages.push_back(std::move(standard));
            data->stages.push_back(std::move(second));
        }
        return data;
    }
    // tw2s, hk2s: the region's phrases and characters taken back to the standard
    // forms, then the standard conversion; the text is cut at the standard phrases.
    const Dictionary& reversePhrases =
        cache.get(taiwan ? recordsOf(kTaiwanVariantsReversePhrases) : recordsOf(kHongKongVariantsReversePhrases));
    const Dictionary& reverseCharacters = cache.get(taiwan ? recordsOf(kTaiwanVariantsReverse) : recordsOf(kHongKongVariantsReverse));
    Stage first;
    first.phrases = reversePhrases.phrases;
    first.values = reversePhrases.values;
    SymbolMap reverseMap = identityMap();
    for (const auto& [from, to] : reverseCharacters.characters)
        reverseMap[from] = to;
    // In OpenCC's group the phrase dictionary comes first, its single characters too.
    for (const auto& [from, to] : reversePhrases.characters)
        reverseMap[from] = to;
    first.setMap(reverseMap);
    data->segmentation = phrases.phrases;
    data->stages.push_back(std::move(first));
    data->stages.push_back(std::move(standard));
    return data;
}

template <class Walk>
void convertText(const ScriptConverter::Data& data, const typename Walk::Unit* in, std::size_t size,
                 typename Walk::Unit* out)
{
    if (data.stages.size() == 1) {
        // One stage that cuts at its own phrases: the cut changes nothing.
        convertSpan<Walk>(data.stages.front(), in, 0, size, out);
        return;
    }
    std::vector<typename Walk::Unit> between(size);
    auto piece = [&](std::size_t begin, std::size_t end) {
        const typename Walk::Unit* from = in;
        for (std::size_t k = 0; k < data.stages.size(); ++k) {
            // The last stage writes out, the others between (alternating).
            typename Walk::Unit* to = k + 1 == data.stages.size() ? out
                                      : (data.stages.size() - k) % 2 == 0 ? between.data()
                                                                          : out;
            convertSpan<Walk>(data.stages[k], from, begin, end, to);
            from = to;
        }
    };
    const PhraseTrie& cut = *data.segmentation;
    std::size_t i = 0;
    std::size_t pieceStart = 0;
    while (i < size) {
        std::size_t width;
        const std::uint16_t symbol = Walk::symbolAt(in, i, size, width);
        if (symbol != kNoSymbol) {
            if (const std::uint32_t node = cut.root(symbol); node != PhraseTrie::kNoNode) {
                const Match match = longestPhrase<Walk>(cut, node, in, i, width, size);
                if (match.end != 0) {
                    if (pieceStart < i)
                        piece(pieceStart, i);
                    piece(i, match.end);
                    i = pieceStart = match.end;
                    continue;
                }
            }
        }
        i += width;
    }
    if (pieceStart < size)
        piece(pieceStart, size);
}

} // namespace

ScriptConverter::ScriptConverter(std::unique_ptr<Data> data) : m_data(std::move(data)) {}

ScriptConverter::~ScriptConverter() = default;

const ScriptConverter& ScriptConverter::Get(ScriptDirection direction, ScriptVariant variant)
{
    static std::mutex mutex;
    static DictionaryCache cache;
    static std::map<std::pair<ScriptDirection, ScriptVariant>, std::unique_ptr<const ScriptConverter>> converters;
    const std::lock_guard lock(mutex);
    std::unique_ptr<const ScriptConverter>& converter = converters[{direction, variant}];
    if (!converter)
        converter.reset(new ScriptConverter(buildData(direction, variant, cache)));
    return *converter;
}

std::unique_ptr<const ScriptConverter> ScriptConverter::Build(ScriptDirection direction, ScriptVariant variant)
{
    DictionaryCache cache;
    return std::unique_ptr<const ScriptConverter>(new ScriptConverter(buildData(direction, variant, cache)));
}

void ScriptConverter::convertGbk(std::string_view gbk, std::string& out) const
{
    out.resize(gbk.size());
    convertText<GbkWalk>(*m_data, reinterpret_cast<const unsigned char*>(gbk.data()), gbk.size(),
                         reinterpret_cast<unsigned char*>(out.data()));
}

std::u16string ScriptConverter::convert(std::u16string_view text) const
{
    std::u16string out(text.size(), u'\0');
    convertText<UnicodeWalk>(*m_data, text.data(), text.size(), out.data());
    return out;
}

std::size_t ScriptConverter::memoryBytes() const
{
    std::size_t bytes = 0;
    std::vector<const PhraseTrie*> tries;
    auto countTrie = [&](const PhraseTrie* trie) {
        if (trie != nullptr && std::find(tries.begin(), tries.end(), trie) == tries.end()) {
            tries.push_back(trie);
            bytes += trie->memoryBytes();
        }
    };
    countTrie(m_data->segmentation.get());
    for (const Stage& stage : m_data->stages) {
        countTrie(stage.phrases.get());
        bytes += stage.values.size() * sizeof(std::uint16_t);
        if (stage.ownUnicodeMap)
            bytes += sizeof(UnicodeMap) + sizeof(PairTable);
    }
    return bytes;
}

std::optional<ScriptVariant> ParseScriptVariant(std::string_view name)
{
    if (name == "standard")
        return ScriptVariant::Standard;
    if (name == "taiwan")
        return ScriptVariant::Taiwan;
    if (name == "hongkong")
        return ScriptVariant::HongKong;
    return std::nullopt;
}

const GbkTable& ScriptTable(ScriptDirection direction)
{
    return direction == ScriptDirection::TraditionalToSimplified ? kTraditionalToSimplified
                                                                 : kSimplifiedToTraditional;
}

void ConvertGbkScript(std::string_view gbk, ScriptDirection direction, std::string& out, ScriptVariant variant)
{
    ScriptConverter::Get(direction, variant).convertGbk(gbk, out);
}

std::string ConvertGbkScript(std::string_view gbk, ScriptDirection direction, ScriptVariant variant)
{
    std::string out;
    ConvertGbkScript(gbk, direction, out, variant);
    return out;
}

std::u16string ConvertScript(std::u16string_view text, ScriptDirection direction, ScriptVariant variant)
{
    return ScriptConverter::Get(direction, variant).convert(text);
}

} // namespace lindora
