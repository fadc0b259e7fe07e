// ASCII-only case folding, for protocol words (header names, schemes, hosts,
// locale tags) whose case rules are ASCII's whatever the bytes around them.
// Text shown to people folds with support::to_lower (unicode.h) instead.
#pragma once

#include <string>
#include <string_view>

namespace support {

// 'A'..'Z' become 'a'..'z'; every other byte stays as it is.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text);

// Same length and the same bytes once 'A'..'Z' are folded.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// Where `ascii_lower(text)` first holds `needle`, as std::string_view::find
// answers it, found without folding a copy of the text: npos where it does
// not (an upper-case letter of `needle` is never met).
std::size_t find_in_ascii_lowered(std::string_view text, std::string_view needle);

}  // namespace support
