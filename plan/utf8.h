// UTF-8 checks of plan and wire texts.
#pragma once

#include <string_view>

namespace telso {

// Well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF),
// with a fast path for long, mostly ASCII texts.
bool is_valid_utf8(std::string_view bytes);

// True when `offset` is 0, the end, or the start of a character of `bytes`.
inline bool is_char_boundary(std::string_view bytes, size_t offset) {
  if (offset == 0 || offset == bytes.size()) return true;
  if (offset > bytes.size()) return false;
  return (static_cast<unsigned char>(bytes[offset]) & 0xC0) != 0x80;
}

}  // namespace telso
