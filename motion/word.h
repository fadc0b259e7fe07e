// The words of transition texts: top-level splitting, units and numbers.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace telso {

// Splits at each `separator` outside parentheses; a space separator splits at any of space,
// tab, line feed, form feed and carriage return. Empty pieces are kept.
std::vector<std::string_view> split_top_level(std::string_view text, char separator);

// The text without `suffix` (compared ignoring ASCII case) when the text ends with it.
std::optional<std::string_view> strip_unit(std::string_view text, std::string_view suffix);

// A decimal literal's value (possibly infinite).
std::optional<double> motion_number(std::string_view text);
std::optional<std::vector<double>> motion_numbers(const std::vector<std::string_view>& texts);

// Trimming and splitting at Unicode white space.
std::string_view trim_motion_text(std::string_view text);
std::vector<std::string_view> split_at_white_space(std::string_view text);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace telso
