/*
 * Checks big natural arithmetic around the 64-bit boundary, its decimal text, its ordering and the
 * abort on a negative difference.
 */
#include "num/big_nat.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(BigNat, ArithmeticAcrossLimbs) {
  BigNat n = BigNat::from_u64(0xffffffffffffffffu);
  n.add(BigNat::from_u64(1));
  EXPECT_EQ(n.to_decimal(), "18446744073709551616");
  EXPECT_EQ(n.bit_length(), 65u);
  n.sub(BigNat::from_u64(1));
  EXPECT_EQ(n.low_u64(), 0xffffffffffffffffu);
  // A shift by more than 64 bits there and back must lose nothing.
  n.shl(70);
  n.shr(70);
  EXPECT_EQ(n.to_decimal(), "18446744073709551615");
}

TEST(BigNat, PowersOfTenPrintWithPaddedChunks) {
  BigNat n = BigNat::from_u64(7);
  n.mul_pow10(30);
  EXPECT_EQ(n.to_decimal(), "7" + std::string(30, '0'));
  // 7 * 10^30 divides evenly by 10^9, so the remainder is 0.
  EXPECT_EQ(n.div_small(1000000000), 0u);
  EXPECT_EQ(BigNat().to_decimal(), "0");
  BigNat one = BigNat::from_u64(1);
  one.shr(1);
  EXPECT_TRUE(one.is_zero());
}

TEST(BigNat, CompareByLimbsThenTopDown) {
  BigNat a = BigNat::from_u64(1);
  a.shl(64);
  // The two differ by one, yet the low 64 bits of the smaller are all ones and those of the larger
  // all zero.
  BigNat b = BigNat::from_u64(0xffffffffffffffffu);
  EXPECT_LT(compare(b, a), 0);
  EXPECT_GT(compare(a, b), 0);
  EXPECT_EQ(compare(a, a), 0);
}

}  // namespace
}  // namespace telso

namespace telso {
namespace {

TEST(BigNatDeathTest, SubtractingALargerNumberIsABrokenInvariant) {
  BigNat small = BigNat::from_u64(1);
  EXPECT_DEATH(small.sub(BigNat::from_u64(2)), "big natural subtrahend not above minuend");
}

}  // namespace
}  // namespace telso
