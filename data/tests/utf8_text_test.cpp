/*
 * Feeds well-formed and broken byte strings to the UTF-8 helpers and compares the exact bytes they
 * return.
 */
#include "data/utf8_text.h"

#include <gtest/gtest.h>

namespace sonvale {
namespace {

TEST(Utf8Text, ValidityAndLossyDecoding) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  // Literals are split after a hex escape where needed: in "\xFFb" the b would be read as another
  // hex digit. A truncated sequence gives one U+FFFD, while the overlong and surrogate rows give
  // one for each byte.
  const Case cases[] = {
      {"plain", true, "plain"},
      {"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80", true,
       "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       false,
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE2\x86", false, "\xEF\xBF\xBD"},  // cut short: one replacement
      {"\xF0\x9F\x98"
       "x",
       false,
       "\xEF\xBF\xBD"
       "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.bytes;
  }
}

TEST(Utf8Text, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space(" \t\n boom \r\n"), "boom");
  // U+00A0 and U+3000 go from the front, U+2028 from the end.
  EXPECT_EQ(trim_white_space("\xC2\xA0\xE3\x80\x80notes\xE2\x80\xA8"), "notes");
  EXPECT_EQ(trim_white_space("  "), "");
  EXPECT_EQ(trim_white_space("a b"), "a b");
  // Trimming leaves an invalid byte as it is, with no replacement.
  EXPECT_EQ(trim_white_space("\xFF "), "\xFF");
}

TEST(Utf8Text, FirstCharactersCountsScalars) {
  // Two characters here are four bytes.
  EXPECT_EQ(first_characters("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(first_characters("abc", 10), "abc");
}

}  // namespace
}  // namespace sonvale
