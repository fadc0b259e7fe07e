// Texts that outside programs hand back: lossy decoding, character counts and
// character prefixes.
#pragma once

#include <string>
#include <string_view>

namespace sonvale {

// The bytes with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The number of characters (Unicode scalar values) of the text.
size_t character_count(std::string_view text);

// The first `count` characters of the text.
std::string_view first_characters(std::string_view text, size_t count);

}  // namespace sonvale
