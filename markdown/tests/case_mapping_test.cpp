#include "markdown/case_mapping.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(CaseMapping, FullMappingsWithinTheBudget) {
  EXPECT_EQ(to_upper_within("straße", 7), "STRASSE");
  EXPECT_FALSE(to_upper_within("straße", 6));
  EXPECT_EQ(to_lower_within("ÀB", 3), "àb");
  // One character at a time: a final capital sigma has no context and maps to σ.
  EXPECT_EQ(to_lower_within("ΟΔΟΣ", 100), "οδοσ");
  EXPECT_EQ(to_lower_within("İ", 100), "i\u0307");
  EXPECT_EQ(to_upper_within("", 0), "");
  EXPECT_EQ(to_upper_within("a\xff", 10), "A\xff");
}

}  // namespace
}  // namespace telso
