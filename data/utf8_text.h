// UTF-8 checks, lossy decoding, white-space trimming and character prefixes of
// the texts that outside programs hand back.
#pragma once

#include <string>
#include <string_view>

namespace sonvale {

bool is_valid_utf8(std::string_view bytes);

// The bytes with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The text without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

// The first `count` characters (Unicode scalar values) of valid UTF-8 text.
std::string_view first_characters(std::string_view text, size_t count);

}  // namespace sonvale
