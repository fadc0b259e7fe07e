// The account identity's text.
#include "engine/core-data/account_record.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

// The first number fills the upper sixteen digits and the second the lower sixteen, each padded
// with zeros. So 1 and 0 put the digit 1 in sixteenth place, followed by sixteen zeros.
TEST(AccountIdentity, TwoNumbersAsThirtyTwoLowercaseDigits) {
  struct Case {
    std::uint64_t first;
    std::uint64_t second;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "00000000000000000000000000000000"},
      {0, 1, "00000000000000000000000000000001"},
      {1, 0, "00000000000000010000000000000000"},
      {0xDEADBEEF, UINT64_MAX, "00000000deadbeefffffffffffffffff"},
      {0x0123456789ABCDEF, 0xFEDCBA9876543210, "0123456789abcdeffedcba9876543210"},
  };
  for (const Case& c : cases) EXPECT_EQ(account_identity_text(c.first, c.second), c.text);
}

}  // namespace
}  // namespace telso
