#include "support/ascii_case.h"

#include <gtest/gtest.h>

namespace support {
namespace {

TEST(AsciiCase, FoldsAndComparesOnlyAsciiCapitals) {
  // '@' and '[' sit just outside 'A'..'Z'; the bytes of "É" are left alone.
  EXPECT_EQ(ascii_lower("Content-TYPE @[`{"), "content-type @[`{");
  EXPECT_EQ(ascii_lower("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");
  EXPECT_EQ(ascii_lower(""), "");

  struct Pair {
    const char* a;
    const char* b;
    bool equal;
  };
  for (const Pair& p : {Pair{"Password", "pASSWORD", true}, Pair{"", "", true},
                        Pair{"password", "passwords", false}, Pair{"a@", "a`", false},
                        Pair{"\xC3\x89", "\xC3\xA9", false}}) {
    EXPECT_EQ(equal_ignoring_ascii_case(p.a, p.b), p.equal) << p.a << " " << p.b;
  }
}

}  // namespace
}  // namespace support
