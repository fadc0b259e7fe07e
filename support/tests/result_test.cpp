/*
 * Checks that a result holds either a value or an error, using a function that halves even
 * numbers, and that asking an error for its value ends the process.
 */
#include "support/result.h"

#include <gtest/gtest.h>

#include <string>

namespace support {
namespace {

Result<int, std::string> half(int x) {
  if (x % 2) return Err{std::string("odd")};
  return x / 2;
}

TEST(Result, HoldsValueOrError) {
  auto a = half(4);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, 2);
  auto b = half(3);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), "odd");
}

TEST(ResultDeathTest, ValueOfErrorStops) {
  auto b = half(3);
  EXPECT_DEATH((void)b.value(), "result holds a value");
}

}  // namespace
}  // namespace support
