/*
 * Pins down the edge cases of the text helpers: which empty pieces survive, which characters
 * separate, and which number spellings are refused.
 */
#include "motion/word.h"

#include <gtest/gtest.h>

#include <cmath>

namespace telso {
namespace {

using Pieces = std::vector<std::string_view>;

TEST(SplitTopLevel, KeepsParenthesesWholeAndEmptyPieces) {
  EXPECT_EQ(split_top_level("a, f(b, c),", ','), (Pieces{"a", " f(b, c)", ""}));
  // A vertical tab is no separator here, so "c\vd" stays whole.
  EXPECT_EQ(split_top_level("a\tb\fc\vd", ' '), (Pieces{"a", "b", "c\vd"}));
  EXPECT_EQ(split_top_level("", ','), (Pieces{""}));
}

TEST(StripUnit, CaseInsensitiveSuffix) {
  EXPECT_EQ(strip_unit("200MS", "ms"), "200");
  EXPECT_FALSE(strip_unit("200", "ms"));
  EXPECT_EQ(strip_unit("s", "s"), "");
}

TEST(MotionNumber, LiteralsOnly) {
  EXPECT_EQ(motion_number("-1.5e1"), -15);
  // Too large a literal is still a literal and reads as infinity.
  EXPECT_TRUE(std::isinf(*motion_number("1e999")));
  EXPECT_FALSE(motion_number("inf"));
  EXPECT_FALSE(motion_number("5."));
  // One bad text fails the whole list.
  EXPECT_FALSE(motion_numbers({"1", "x"}));
  EXPECT_EQ(motion_numbers({"1", "2"}), (std::vector<double>{1, 2}));
}

TEST(MotionText, UnicodeWhiteSpace) {
  EXPECT_EQ(trim_motion_text("\u00a0 a b\u2003"), "a b");
  EXPECT_EQ(split_at_white_space("0.5\u00a075%  25%"), (Pieces{"0.5", "75%", "25%"}));
}

}  // namespace
}  // namespace telso
