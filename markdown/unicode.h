// The few Unicode facts the Markdown dialect needs: UTF-8 decoding and character properties.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace telso {

// One decoded character: its code point and its length in bytes. Bytes that do not form a
// character decode one at a time as U+FFFD, so every input has character boundaries.
struct Utf8Char {
  char32_t code_point;
  uint32_t length;
};

Utf8Char decode_utf8(std::string_view text, size_t pos);

bool is_unicode_white_space(char32_t c);
bool is_unicode_alphabetic(char32_t c);
// General category Nd, Nl or No.
bool is_unicode_numeric(char32_t c);

// The text without leading and trailing Unicode white space.
std::string_view trim_unicode_white_space(std::string_view text);
// Whether the text is empty or white space only.
bool is_blank(std::string_view text);

}  // namespace telso
