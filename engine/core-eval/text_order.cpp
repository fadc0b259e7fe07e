#include "engine/core-eval/text_order.h"

#include <algorithm>

#include "support/unicode.h"

namespace telso {

// UTF-8 byte order is code point order, which differs from UTF-16 order only
// where a character above U+FFFF meets one from U+E000 to U+FFFF: so only
// the first differing characters are decoded.
int compare_utf16(std::string_view a, std::string_view b) {
  const auto [pa, pb] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  const bool a_done = pa == a.end(), b_done = pb == b.end();
  if (a_done || b_done) return a_done == b_done ? 0 : (a_done ? -1 : 1);
  std::size_t at = static_cast<std::size_t>(pa - a.begin());
  while (at > 0 && (static_cast<unsigned char>(a[at]) & 0xC0) == 0x80) --at;
  const char32_t x = support::decode_utf8_at(a, at).code_point;
  const char32_t y = support::decode_utf8_at(b, at).code_point;
  auto first_unit = [](char32_t c) -> char32_t {
    return c < 0x10000 ? c : 0xD800 + ((c - 0x10000) >> 10);
  };
  const bool x_pair = x >= 0x10000, y_pair = y >= 0x10000;
  const char32_t p = x_pair == y_pair ? x : first_unit(x);
  const char32_t q = x_pair == y_pair ? y : first_unit(y);
  return p < q ? -1 : (p > q ? 1 : 0);
}

}  // namespace telso
