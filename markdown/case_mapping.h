// Lower and upper case of a text, character by character, within a size budget.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace telso {

// Each character mapped by its Unicode default full mapping ("ß" becomes "SS"); nothing as soon
// as the result would exceed `budget` bytes.
std::optional<std::string> to_lower_within(std::string_view text, size_t budget);
std::optional<std::string> to_upper_within(std::string_view text, size_t budget);

}  // namespace telso
