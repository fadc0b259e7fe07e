/*
 * Walks UTF-8 text one decoded character at a time to repair, count or cut it without splitting a
 * character.
 */
#include "data/model/utf8_text.h"

#include "support/unicode.h"

namespace sonvale {

std::string utf8_lossy(std::string_view bytes) {
  if (support::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (support::Utf8Char c : support::Utf8Chars(bytes)) {
    if (c.valid) {
      out.append(bytes.substr(c.offset, c.length));
    } else {
      support::append_utf8(out, support::kReplacementCharacter);
    }
  }
  return out;
}

size_t character_count(std::string_view text) {
  size_t n = 0;
  for (support::Utf8Char c : support::Utf8Chars(text)) {
    (void)c;
    ++n;
  }
  return n;
}

std::string_view first_characters(std::string_view text, size_t count) {
  size_t end = 0;
  for (support::Utf8Char c : support::Utf8Chars(text)) {
    // Stops before the character past the limit: for "aéb" and 2, end goes 1, then 3, and a
    // shorter text comes back whole.
    if (count-- == 0) break;
    end = c.offset + c.length;
  }
  return text.substr(0, end);
}

}  // namespace sonvale
