#include "support/ascii_case.h"

#include <gtest/gtest.h>

namespace support {
namespace {

TEST(AsciiCase, FoldsOnlyAsciiCapitals) {
  // '@' and '[' sit just outside 'A'..'Z'; the bytes of "É" are left alone.
  EXPECT_EQ(ascii_lower("Content-TYPE @[`{"), "content-type @[`{");
  EXPECT_EQ(ascii_lower("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");
  EXPECT_EQ(ascii_lower(""), "");
}

TEST(AsciiCase, ComparesIgnoringAsciiCase) {
  EXPECT_TRUE(equal_ignoring_ascii_case("Password", "pASSWORD"));
  EXPECT_TRUE(equal_ignoring_ascii_case("", ""));
  EXPECT_FALSE(equal_ignoring_ascii_case("password", "passwords"));
  EXPECT_FALSE(equal_ignoring_ascii_case("a@", "a`"));
  EXPECT_FALSE(equal_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));
}

}  // namespace
}  // namespace support
