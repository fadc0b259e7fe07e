// Fuzz target: UTF-8 decoding, case mapping and trimming over any bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "support/check.h"
#include "support/unicode.h"

// Feeds the bytes to the decoder first and then holds its results against the checker, the
// encoder, the case mapping and the trimming.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t next = 0;
  bool all_valid = true;
  std::string reencoded;
  for (support::Utf8Char c : support::Utf8Chars(text)) {
    // Each character has to start where the last one ended, so that no byte is skipped or read
    // twice.
    support::expect(c.offset == next && c.length >= 1 && c.length <= 4, "contiguous characters");
    next = c.offset + c.length;
    all_valid = all_valid && c.valid;
    // Invalid characters are appended too, so the rebuilt text is compared only when every
    // character was valid.
    support::append_utf8(reencoded, c.code_point);
  }
  support::expect(next == text.size(), "decoding covers the text");
  support::expect(all_valid == support::is_valid_utf8(text), "validity agrees with decoding");
  support::expect(!all_valid || reencoded == text, "valid text re-encodes to itself");
  support::expect(support::is_valid_utf8(support::to_lower(text)), "lower case is valid UTF-8");
  support::expect(support::is_valid_utf8(support::to_upper(text)), "upper case is valid UTF-8");
  const std::string_view trimmed = support::trim_white_space(text);
  // The bounds also cover an empty result, whose view must still point into the input.
  support::expect(
      trimmed.data() >= text.data() && trimmed.data() + trimmed.size() <= text.data() + text.size(),
      "trimmed text lies inside the text");
  return 0;
}
