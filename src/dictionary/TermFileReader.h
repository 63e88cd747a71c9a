#pragma once

#include "dictionary/TermFile.h"
#include "dictionary/TermFileDecoding.h"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace lindora {

// Reads a term file into rows of 词汇表. The format comes from the caller, else from
// the name's extension, else from the content (XML is TBX; a tab in the first line
// TSV; anything else CSV). A line or entry that cannot be read is counted and
// reported by its line number; it never stops the rest and never becomes a row.
// A stop ends the reading early with the error "已停止".
TermFileContent ReadTermFile(const std::string& path, std::optional<TermFileFormat> format = {},
                             std::stop_token stop = {});
TermFileContent ReadTermBytes(std::string_view bytes, std::optional<TermFileFormat> format = {},
                              std::stop_token stop = {});

// The readers behind ReadTermBytes, on decoded text.
//
// CSV and TSV (RFC 4180 quoting, with the delimiter given): a first row that names its
// columns is a header; either the columns of 词汇表 (单词/term/source, 词义/translation/
// target, 语种, 类别, 地域, a comment, in any order) or languages (en, de-DE, zh-CN,
// 英语, 简体中文, ...), one concept a row. Without a header the columns are source,
// target and an optional comment.
void ReadDelimitedTerms(const DecodedTermText& text, char delimiter, TermFileContent& content,
                        std::stop_token stop = {});
// TBX 2 (martif / termEntry / langSet / tig or ntig / term) and TBX 3 (tbx /
// conceptEntry / langSec / termSec / term), DCA or DCT style. Each entry is parsed on
// its own, so a damaged one costs only itself.
void ReadTbxTerms(const DecodedTermText& text, TermFileContent& content, std::stop_token stop = {});

// What a stopped read reports as its error.
inline constexpr std::string_view kTermReadStopped = "已停止";

} // namespace lindora
