// The order of texts that plan code sees: UTF-16 code units, compared one by
// one (a character above U+FFFF as its surrogate pair).
#pragma once

#include <string_view>

namespace telso {

// Negative, zero or positive as `a` orders before, with or after `b`; a proper
// prefix orders first. Both texts are UTF-8.
int compare_utf16(std::string_view a, std::string_view b);

}  // namespace telso
