/*
 * Measures, slices, splits and trims UTF-8 text, with lengths and positions counted in UTF-16
 * units. Slicing is a round trip: the text becomes an array of units, both bounds become indexes
 * into it, and the chosen units go through the writer, which joins surrogate pairs again and must
 * be finished after the last push. Splitting and trimming work on the UTF-8 itself and build no
 * unit array.
 */
#include "engine/stdlib/text_helpers.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "support/unicode.h"

namespace telso::stdlib {

// Continuation bytes (0x80 to 0xBF) add nothing, so each character counts once, at its lead byte.
// A four-byte lead adds 2 for its surrogate pair: bytes of length 1, 3 and 4 give 1 + 1 + 2 = 4.
std::uint64_t utf16_length(std::string_view text) {
  std::uint64_t n = 0;
  for (unsigned char b : text) {
    if (b < 0x80) {
      ++n;
    } else if (b >= 0xC0) {
      n += b >= 0xF0 ? 2 : 1;
    }
  }
  return n;
}

std::vector<std::uint16_t> encode_utf16(std::string_view text) {
  std::vector<std::uint16_t> units;
  // The byte count is enough room for well-formed text, since one to three bytes make one unit and
  // four bytes make two.
  units.reserve(text.size());
  for (const support::Utf8Char& c : support::Utf8Chars(text)) {
    if (c.code_point >= 0x10000) {
      // For U+1F600, v is 0xF600: the top ten bits (0x3D) give 0xD83D and the low ten (0x200) give
      // 0xDE00.
      const char32_t v = c.code_point - 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(c.code_point));
    }
  }
  return units;
}

std::uint64_t relative_index(double bound, std::uint64_t n) {
  if (std::isnan(bound)) return 0;
  const double v = std::trunc(bound);
  const double count = static_cast<double>(n);
  // With n = 5, a bound of -2 gives 3 and -9 gives 0. Range checks are done in double before the
  // cast, because converting an infinite or too large double to an integer is undefined.
  if (v < 0) return v + count <= 0 ? 0 : static_cast<std::uint64_t>(v + count);
  return v >= count ? n : static_cast<std::uint64_t>(v);
}

bool Utf16Writer::write(char32_t c) {
  const std::size_t size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  // The limit is on the whole output string, including what it held before this writer.
  if (out_.size() + size > limit_) return false;
  support::append_utf8(out_, c);
  return true;
}

bool Utf16Writer::push(std::uint16_t unit) {
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    // Two high surrogates in a row: the earlier one can no longer find a partner, so it is
    // replaced and the new one is held instead.
    if (held_ >= 0 && !write(support::kReplacementCharacter)) return false;
    held_ = unit;
    return true;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (held_ < 0) return write(support::kReplacementCharacter);
    // Reverses the split in `encode_utf16`: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
    // 0x1F600.
    const char32_t c = 0x10000 + ((static_cast<char32_t>(held_) - 0xD800) << 10) + (unit - 0xDC00);
    if (!write(c)) return false;
    held_ = -1;
    return true;
  }
  if (held_ >= 0) {
    if (!write(support::kReplacementCharacter)) return false;
    held_ = -1;
  }
  return write(unit);
}

bool Utf16Writer::finish() {
  if (held_ < 0) return true;
  if (!write(support::kReplacementCharacter)) return false;
  // Cleared only after the write succeeds; calling again then writes nothing.
  held_ = -1;
  return true;
}

std::string slice_text(std::string_view text, double start, double end) {
  const std::vector<std::uint16_t> units = encode_utf16(text);
  const std::uint64_t from = relative_index(start, units.size());
  const std::uint64_t to = relative_index(end, units.size());
  std::string out;
  if (from >= to) return out;
  // A slice may cut a pair in two; the half left at either edge comes out as U+FFFD.
  Utf16Writer writer(out, std::string::npos);
  for (std::uint64_t i = from; i < to; ++i) (void)writer.push(units[i]);
  (void)writer.finish();
  return out;
}

namespace {

// Calls `piece` with each text between occurrences of a non-empty separator.
template <typename Piece>
void for_each_piece(std::string_view text, std::string_view separator, Piece piece) {
  const std::boyer_moore_horspool_searcher searcher(separator.begin(), separator.end());
  std::size_t from = 0;
  for (;;) {
    const auto found = std::search(text.begin() + from, text.end(), searcher);
    if (found == text.end()) break;
    const auto at = static_cast<std::size_t>(found - text.begin());
    piece(text.substr(from, at - from));
    // Skipping the whole separator keeps matches from overlapping: "aaa" split by "aa" gives ""
    // and "a". A separator at the very end leaves a last, empty piece.
    from = at + separator.size();
  }
  piece(text.substr(from));
}

}  // namespace

std::uint64_t split_count(std::string_view text, std::string_view separator) {
  // An empty separator would never advance the search loop, so it is handled apart. The unit count
  // agrees with `split_text`, which makes two pieces for a character above U+FFFF.
  if (separator.empty()) return utf16_length(text);
  std::uint64_t n = 0;
  for_each_piece(text, separator, [&n](std::string_view) { ++n; });
  return n;
}

std::vector<std::string> split_text(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  if (separator.empty()) {
    for (const support::Utf8Char& c : support::Utf8Chars(text)) {
      if (c.code_point >= 0x10000) {
        pieces.emplace_back("\xEF\xBF\xBD");
        pieces.emplace_back("\xEF\xBF\xBD");
      } else {
        pieces.emplace_back(text.substr(c.offset, c.length));
      }
    }
    return pieces;
  }
  for_each_piece(text, separator, [&pieces](std::string_view p) { pieces.emplace_back(p); });
  return pieces;
}

bool is_trim_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const support::Utf8Char c = support::decode_utf8_at(text, begin);
    if (!is_trim_space(c.code_point)) break;
    begin += c.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back over continuation bytes to the lead byte, so a three-byte space such as U+3000 is
    // decoded and removed whole.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_trim_space(support::decode_utf8_at(text, start).code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace telso::stdlib
