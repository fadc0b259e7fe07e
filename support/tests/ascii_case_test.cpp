#include "support/ascii_case.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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

// Found in place as a lowered copy finds it, on texts and needles drawn from
// a few bytes that meet and miss in every way (both cases, '@' and '`' next
// to the letters, a byte above ASCII, repeats that restart a match).
TEST(AsciiCase, FindsInPlaceAsALoweredCopyFinds) {
  const std::string alphabet = "aAbB@`[\xC3";
  std::mt19937 random(7);
  const auto draw = [&](size_t most) {
    std::string out(std::uniform_int_distribution<size_t>(0, most)(random), ' ');
    for (char& c : out) c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
    return out;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string text = draw(12);
    const std::string needle = draw(4);
    EXPECT_EQ(find_in_ascii_lowered(text, needle), ascii_lower(text).find(needle))
        << text << " / " << needle;
  }
}

}  // namespace
}  // namespace support
