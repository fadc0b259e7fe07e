// Whether a translated plan needs the session's plan state: any of its
// state collections holds something, or a feature code asks for it.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace telso {

// The sizes of the translated plan state's eight collections.
using PlanStateSizes = std::array<std::size_t, 8>;

// Codes are "family.name": "prop" with any name but "text", or "opcode" with
// a name other than Number, Return and Str that `opcode_counts` accepts.
bool state_nonempty_or_code_match(const PlanStateSizes& sizes,
                                  const std::set<std::string, std::less<>>& feature_codes,
                                  const std::function<bool(std::string_view)>& opcode_counts);

}  // namespace telso
