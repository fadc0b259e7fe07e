/*
 * Flattens source ranges into one indexed sequence whose entries remember their byte offsets.
 */
#include "markdown/inline_chars.h"

#include "support/unicode.h"

namespace telso {

InlineChars inline_chars(std::string_view text, const std::vector<ByteRange>& ranges) {
  InlineChars out;
  size_t total = 0;
  for (ByteRange r : ranges) total += r.end - r.start + 1;
  out.chars.reserve(total);
  bool first = true;
  for (ByteRange r : ranges) {
    // With length 0 at the end of the previous range, hiding this character covers no source
    // bytes.
    if (!first) out.chars.push_back({out.end_pos, U'\n', 0});
    first = false;
    for (size_t pos = r.start; pos < r.end;) {
      // Cutting the view at r.end keeps a truncated character from reading beyond its range.
      support::Utf8Char c = support::decode_utf8_at(text.substr(0, r.end), pos);
      out.chars.push_back({pos, c.code_point, static_cast<uint32_t>(c.length)});
      pos += c.length;
    }
    out.end_pos = r.end;
  }
  return out;
}

}  // namespace telso
