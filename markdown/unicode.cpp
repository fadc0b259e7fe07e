/*
 * Decodes UTF-8 one character at a time and answers property questions through ICU, with short
 * cuts for ASCII. Trimming and the blank test are built on the decoder, so malformed bytes count
 * as visible text.
 */
#include "markdown/unicode.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace telso {

Utf8Char decode_utf8(std::string_view text, size_t pos) {
  // Reads without a range check: pos must be below text.size().
  auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return {byte, 1};
  int32_t i = 0;
  UChar32 c = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data() + pos);
  // Four bytes is the longest UTF-8 sequence; the cap also keeps the cast in range.
  int32_t length = static_cast<int32_t>(std::min<size_t>(text.size() - pos, 4));
  U8_NEXT(s, i, length, c);
  if (c < 0) return {0xFFFD, 1};
  return {static_cast<char32_t>(c), static_cast<uint32_t>(i)};
}

bool is_unicode_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0d);
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_unicode_alphabetic(char32_t c) {
  return u_isUAlphabetic(static_cast<UChar32>(c));
}

bool is_unicode_numeric(char32_t c) {
  int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  size_t start = 0;
  size_t end = 0;
  bool seen = false;
  for (size_t pos = 0; pos < text.size();) {
    Utf8Char c = decode_utf8(text, pos);
    if (!is_unicode_white_space(c.code_point)) {
      if (!seen) start = pos;
      seen = true;
      // Moves with each visible character, so inner white space survives.
      end = pos + c.length;
    }
    pos += c.length;
  }
  return seen ? text.substr(start, end - start) : text.substr(0, 0);
}

bool is_blank(std::string_view text) {
  return trim_unicode_white_space(text).empty();
}

}  // namespace telso
