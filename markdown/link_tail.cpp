/*
 * Reads a link tail in one forward pass: destination, optional title, closing parenthesis.
 * Failures return early with `ok` still false, though `angle` may already be set for the caller to
 * act on.
 */
#include "markdown/link_tail.h"

namespace telso {
namespace {

constexpr int kMaxDestinationParens = 32;

}  // namespace

bool is_ascii_punctuation(char32_t c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
         (c >= 123 && c <= 126);
}

StrictLinkTail parse_strict_link_tail(const InlineChars& s, size_t start, size_t limit) {
  StrictLinkTail tail;
  size_t p = start;
  // Requires the second character to lie before `limit`, so stepping over a pair cannot pass it.
  auto escaped_pair = [&](size_t i) {
    return s.at(i) == U'\\' && i + 1 < limit && is_ascii_punctuation(s.at(i + 1));
  };
  while (p < limit && is_link_space(s.at(p))) ++p;
  if (p < limit && s.at(p) == U'<') {
    tail.angle = true;
    tail.dest_start = ++p;
    for (;;) {
      if (p >= limit) return tail;
      char32_t c = s.at(p);
      if (escaped_pair(p)) {
        p += 2;
        continue;
      }
      if (c == U'\n' || c == U'\r' || c == U'<') return tail;
      if (c == U'>') break;
      ++p;
    }
    tail.dest_end = p++;
  } else {
    tail.dest_start = p;
    // Balanced parentheses belong to the destination: in "a(b)c)" the last one, met at depth 0,
    // ends it.
    int depth = 0;
    while (p < limit) {
      char32_t c = s.at(p);
      if (is_link_space(c)) break;
      if (escaped_pair(p)) {
        p += 2;
        continue;
      }
      if (c == U'(') {
        if (++depth > kMaxDestinationParens) return tail;
      } else if (c == U')') {
        if (depth == 0) break;
        --depth;
      }
      ++p;
    }
    // An empty destination fails here, unlike an empty one in angle brackets.
    if (depth != 0 || p == tail.dest_start) return tail;
    tail.dest_end = p;
  }
  // A title is looked for only after white space.
  if (p < limit && is_link_space(s.at(p))) {
    while (p < limit && is_link_space(s.at(p))) ++p;
    char32_t open = s.at(p);
    if (p < limit && (open == U'"' || open == U'\'' || open == U'(')) {
      char32_t close = open == U'(' ? U')' : open;
      ++p;
      for (;;) {
        if (p >= limit) return tail;
        char32_t c = s.at(p);
        if (escaped_pair(p)) {
          p += 2;
          continue;
        }
        // A title in parentheses cannot hold another unescaped "(".
        if (open == U'(' && c == U'(') return tail;
        ++p;
        if (c == close) break;
      }
      while (p < limit && is_link_space(s.at(p))) ++p;
    }
  }
  if (p < limit && s.at(p) == U')') {
    tail.ok = true;
    tail.end = p + 1;
  }
  return tail;
}

}  // namespace telso
