// The strict form of a link tail: "(" destination, optional title, ")".
#pragma once

#include <cstddef>
#include <optional>

#include "markdown/inline_chars.h"

namespace telso {

bool is_ascii_punctuation(char32_t c);
// Space, tab, line feed or carriage return: the white space of link tails.
constexpr bool is_link_space(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r';
}

struct StrictLinkTail {
  bool ok = false;
  bool angle = false;  // the destination was in angle brackets (a failure then is final)
  size_t end = 0;      // index just past the ")"
  size_t dest_start = 0;
  size_t dest_end = 0;  // indices of the destination, angle brackets excluded
};

// Reads the tail whose "(" is just before index `start`; nothing at or past `limit` is used.
StrictLinkTail parse_strict_link_tail(const InlineChars& s, size_t start, size_t limit);

}  // namespace telso
