// UTF-16 views of UTF-8 texts (lengths, offsets, slices, splits) and the
// white space of the text builtins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace telso::stdlib {

// The UTF-16 length of a UTF-8 text, counted from its lead bytes.
std::uint64_t utf16_length(std::string_view text);

std::vector<std::uint16_t> encode_utf16(std::string_view text);

// A bound of slice or at as an index into n items or units: NaN is 0, the
// value is truncated, a negative one counts from the end (at least 0), and
// any other is capped at n.
std::uint64_t relative_index(double bound, std::uint64_t n);

// Writes UTF-16 units back as UTF-8, holding a high surrogate until its
// partner comes; a surrogate without one becomes U+FFFD.
class Utf16Writer {
 public:
  Utf16Writer(std::string& out, std::size_t limit) : out_(out), limit_(limit) {}
  // False, with nothing written, when the character would take the output
  // past the limit.
  [[nodiscard]] bool push(std::uint16_t unit);
  // Writes a high surrogate still held as U+FFFD.
  [[nodiscard]] bool finish();

 private:
  bool write(char32_t c);
  std::string& out_;
  std::size_t limit_;
  std::int32_t held_ = -1;
};

// Units start to end - 1 (bounds as `relative_index`) as UTF-8.
std::string slice_text(std::string_view text, double start, double end);

// The pieces between the separator's non-overlapping occurrences, or one
// piece per UTF-16 unit for the empty separator (a surrogate half as U+FFFD).
std::vector<std::string> split_text(std::string_view text, std::string_view separator);
// How many pieces `split_text` makes.
std::uint64_t split_count(std::string_view text, std::string_view separator);

// The white space that trim removes (U+0085 is not in it).
bool is_trim_space(char32_t c);
// The text without leading and trailing white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace telso::stdlib
