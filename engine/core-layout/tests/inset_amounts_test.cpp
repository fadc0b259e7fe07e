// The safe-area amounts and local insets of nodes placed in inset
// containers and the viewport.
#include "engine/core-layout/observations/inset_amounts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace telso {
namespace {

constexpr std::int32_t pt(std::int32_t points) {
  return points * 64;
}

// A 390 x 844 pt container whose flag byte selects the top side and the
// keyboard, with a 44 pt top inset, a 34 pt bottom one and a 300 pt
// keyboard.
ContainerFrame phone(std::int32_t x, std::int32_t y) {
  ContainerFrame f;
  f.valid = true;
  f.x = x;
  f.y = y;
  f.width = pt(390);
  f.height = pt(844);
  f.insets[0] = pt(44);
  f.insets[2] = pt(34);
  f.flags = 0x1100;
  f.keyboard = pt(300);
  return f;
}

TEST(SafeAreaAmounts, ANodeInTheTopBandReachesTheEdgeOnlyWhereTheContainerSelectsIt) {
  SafeAreaNode top_node{pt(200), pt(20), 0x01, {}, {}, 0};
  SafeAreaNode no_sides{pt(200), pt(20), 0x00, {}, {}, 0};
  ContainerFrame viewport = phone(pt(10), pt(10));
  viewport.flags = 1;
  ContainerFrame top_clear = phone(pt(10), pt(10));
  top_clear.flags = 0x1000;
  const struct {
    const char* what;
    ContainerFrame frame;
    SafeAreaNode node;
    std::array<std::int32_t, 4> amounts;
  } cases[] = {
      // 10 pt below the top edge: h = 640, inside the 44 pt band, the node
      // selects the top: the whole of h.
      {"10 pt below the top", phone(pt(10), pt(10)), top_node, {640, 0, 0, 0}},
      {"50 pt below the top", phone(pt(10), pt(50)), top_node, {0, 0, 0, 0}},
      {"container top bit clear", top_clear, top_node, {0, 0, 0, 0}},
      {"the viewport", viewport, top_node, {0, 0, 0, 0}},
      // Not selecting the top: h less the container's inset is below 0.
      {"node selects no side", phone(pt(10), pt(10)), no_sides, {0, 0, 0, 0}},
      // Off to the right: the left distance is not below the width.
      {"beside the container", phone(pt(400), pt(10)), top_node, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safe_area_amounts(c.frame, c.node), c.amounts) << c.what;
  }
}

TEST(SafeAreaAmounts, MarginsAndCarriedAmountsMoveTheBandAndShiftModeKeepsTheBottom) {
  // A 10 pt margin at the top: h = 20 + 0 - 10 = 10 pt.
  SafeAreaNode with_margin{pt(200), pt(20), 0x01, {}, {pt(10), {}, {}, {}}, 0};
  EXPECT_EQ(safe_area_amounts(phone(pt(10), pt(20)), with_margin)[0], pt(10));
  // Already carrying 30 pt at the top: h = 10 + 30 = 40 pt.
  SafeAreaNode carried{pt(200), pt(20), 0x01, {pt(30), 0, 0, 0}, {}, 0};
  EXPECT_EQ(safe_area_amounts(phone(pt(10), pt(10)), carried)[0], pt(40));
  // Shift mode against the keyboard: only the bottom; 100 pt above the
  // bottom edge lies in the 300 pt keyboard band.
  SafeAreaNode shifted{pt(200), pt(20), 0x30, {}, {}, 0};
  const auto amounts = safe_area_amounts(phone(pt(10), pt(844 - 120)), shifted);
  EXPECT_EQ(amounts, (std::array<std::int32_t, 4>{0, 0, pt(100), 0}));
}

TEST(SafeAreaMargins, KeywordsAreAbsentFractionsUseTheBasisAndNaNIsOutOfBounds) {
  CalcTable calc;
  EXPECT_FALSE(resolve_safe_area_margin(StyleLength{}, pt(100), calc).value());
  EXPECT_EQ(resolve_safe_area_margin(StyleLength::points(0), pt(100), calc).value(), 0);
  EXPECT_EQ(resolve_safe_area_margin(StyleLength::points(1.5f), pt(100), calc).value(), 96);
  EXPECT_EQ(resolve_safe_area_margin(StyleLength::fraction(0.25f), pt(100), calc).value(), pt(25));
  auto nan = resolve_safe_area_margin(StyleLength::points(std::nanf("")), pt(100), calc);
  ASSERT_FALSE(nan.ok());
  EXPECT_EQ(nan.error(), CoreStatus::OutOfBounds);
}

TEST(LocalInsets, TheContainersInsetsStandForAllFiveRows) {
  // 10 pt from the top and 20 pt from the bottom of the phone frame.
  const ContainerFrame f = phone(pt(0), pt(10));
  const LocalInsets l = local_insets(f, pt(390), pt(844 - 30), pt(300));
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(l.rows[row * 4 + 0], pt(34)) << row;
    EXPECT_EQ(l.rows[row * 4 + 1], 0) << row;
    EXPECT_EQ(l.rows[row * 4 + 2], pt(14)) << row;
    EXPECT_EQ(l.rows[row * 4 + 3], 0) << row;
  }
  EXPECT_EQ(l.intrusions[0], pt(34));
  EXPECT_EQ(l.intrusions[2], pt(14));
  EXPECT_EQ(l.keyboard, pt(280));

  ContainerFrame with_rows = f;
  with_rows.rows = InsetRows{};
  (*with_rows.rows)[4] = pt(50);  // the second row's top
  const LocalInsets r = local_insets(with_rows, pt(390), pt(844 - 30), 0);
  EXPECT_EQ(r.rows[0], 0);
  EXPECT_EQ(r.rows[4], pt(40));
  EXPECT_EQ(r.intrusions[0], pt(34));  // still the container's own insets
}

TEST(LocalInsets, AnUnchangedAnswerIsNoneAndEqualRowsStayShared) {
  const LocalInsets fresh = local_insets(phone(pt(0), pt(10)), pt(390), pt(814), pt(300));
  LocalInsetRecord stored;
  stored.rows = std::make_shared<const InsetRows>(fresh.rows);
  std::copy(fresh.intrusions, fresh.intrusions + 4, stored.intrusions);
  stored.keyboard = fresh.keyboard;
  EXPECT_FALSE(changed_local_insets(stored, fresh));

  LocalInsets moved = fresh;
  moved.keyboard = 0;
  auto keyboard_only = changed_local_insets(stored, moved);
  ASSERT_TRUE(keyboard_only);
  EXPECT_EQ(keyboard_only->rows, stored.rows);  // the same shared rows
  moved.rows[0] = 0;
  auto rows_changed = changed_local_insets(stored, moved);
  ASSERT_TRUE(rows_changed);
  EXPECT_NE(rows_changed->rows, stored.rows);
  EXPECT_EQ(*rows_changed->rows, moved.rows);
}

}  // namespace
}  // namespace telso
