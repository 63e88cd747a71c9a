#pragma once

#include <string_view>

namespace lindora {

// One line on stderr, prefixed with the service's name; lines from different
// connections never mix.
void DictdLog(std::string_view line);

} // namespace lindora
