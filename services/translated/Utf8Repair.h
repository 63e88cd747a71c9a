#pragma once

#include <string>
#include <string_view>

namespace lindora::translated {

// Returns the bytes as valid UTF-8: every byte that does not start a well-formed
// sequence (overlong forms, surrogates and values above U+10FFFF included) is
// replaced by U+FFFD. Form fields are percent-decoded bytes of any kind, while
// replies and upstream JSON must be UTF-8.
std::string RepairUtf8(std::string_view bytes);

// Length in bytes of the well-formed UTF-8 sequence at the start of bytes, or 0
// when it is not one.
std::size_t Utf8SequenceLength(std::string_view bytes);

} // namespace lindora::translated
