#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace lindora {

// The server translates one piece of text per request. These routines turn a
// source text into the work text that travels to it (percent-encoded UTF-8, so
// pure ASCII) and cut the work text into the ordered segments that are sent one
// after the other.

// The text page's work text: runs of line breaks collapsed to one ("\n" counts as
// a line break like "\r\n"), encodeURIComponent form, "%0D%0A" appended, the
// protective replacements applied, and in sentence mode "d." (a digit before a
// full stop) written "d%40%40" so a decimal point does not end a sentence.
std::string PrepareWorkText(std::u16string_view source, bool paragraphMode);

// The batch jobs' work text from text that is already percent-encoded: "%0D%0A"
// appended and the batch replacements applied. Batch jobs cut in paragraph mode.
std::string PrepareBatchWorkText(std::string_view percentEncoded);

// Cuts work into segments, each ending with the nearest separator (ASCII case
// ignored): "%0D%0A" in paragraph mode; ".", "%E3%80%82" (。) and "%0D%0A" in
// sentence mode, where "%40%40" in a segment is turned back into ".".
//
// progress (may be empty) gets position * 100 / length before each search, the
// position counting from 1; the last call, after the last segment, is 100 or
// more. onSegment gets each segment in order and returns false to stop cutting
// (a stop request). The segment view is valid only during the call.
//
// Runs in time linear in the size of work: the search never goes back.
void CutSegments(std::string_view work, bool paragraphMode, const std::function<void(int)>& progress,
                 const std::function<bool(std::string_view segment)>& onSegment);

} // namespace lindora
