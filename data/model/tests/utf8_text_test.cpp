/*
 * Checks that broken UTF-8 is repaired with U+FFFD and that text is cut by characters, not bytes.
 */
#include "data/model/utf8_text.h"

#include <gtest/gtest.h>

namespace sonvale {
namespace {

TEST(Utf8Text, LossyDecodingReplacesIllFormedSequences) {
  struct Case {
    std::string bytes;
    std::string lossy;
  };
  // The literals are split after \xFF because a following b would be read as another hex digit. ED
  // cannot be followed by A0, so each surrogate byte is replaced separately.
  const Case cases[] = {
      {"caf\xC3\xA9 \xE2\x86\x92", "caf\xC3\xA9 \xE2\x86\x92"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x86", "\xEF\xBF\xBD"},                              // cut short: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.bytes), c.lossy);
}

TEST(Utf8Text, FirstCharactersCountsCharactersNotBytes) {
  EXPECT_EQ(first_characters("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(first_characters("abc", 10), "abc");
  EXPECT_EQ(first_characters("abc", 0), "");
}

}  // namespace
}  // namespace sonvale
