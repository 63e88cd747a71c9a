#pragma once

#include "MemoryStore.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace lindora::translated {

// The translation memory in TMX 1.4b files, the format in which translation tools
// exchange their memories.

// Writes the entries (of one origin, or all) as a TMX 1.4b file in UTF-8: one <tu>
// per entry with its dates (creationdate, changedate, lastusagedate), usagecount and
// origin (<prop type="x-origin">), a <tuv> of the source language ("en", "de", ...)
// and one of "zh-CN". The same memory always gives the same bytes. The file is
// written whole or not at all. False and a reason on failure.
bool ExportTmx(storage::MemoryStore& store, const std::string& path, std::optional<storage::MemoryOrigin> origin,
               std::size_t* units, std::string* error);

struct TmxImportReport {
    std::size_t units = 0;    // <tu> elements read
    std::size_t added = 0;    // entries new to the memory
    std::size_t replaced = 0; // entries that replaced one of the same segment and origin
    // segments left out, by reason ("language xx-YY", "no simplified Chinese <tuv>", ...)
    std::map<std::string, std::size_t> skipped;
};

// Reads a TMX file (UTF-8 or UTF-16, TMX 1.1 to 1.4b) into the memory, all of it or,
// when the file is malformed, nothing: the reason then names the line. Each <tu>
// gives one entry for each of its variants in a language the server translates from,
// with the unit's simplified Chinese variant as the translation. Inline codes
// (<bpt>, <ept>, <ph>, <it>, <ut>) are dropped with their content, which is the
// original document's markup; the text that <hi> marks is kept. Language tags become
// server codes (en, en-US, eng -> lienzh; de -> dezh; ...). A unit without
// <prop type="x-origin"> gets defaultOrigin; one without dates gets now.
bool ImportTmx(storage::MemoryStore& store, const std::string& path, storage::MemoryOrigin defaultOrigin,
               std::int64_t now, TmxImportReport* report, std::string* error);

// TMX dates: "20240131T093000Z" (UTC).
std::string TmxDate(std::int64_t unixSeconds);
std::optional<std::int64_t> ParseTmxDate(std::string_view text);

} // namespace lindora::translated
