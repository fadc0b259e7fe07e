/*
 * Checks how select_visible_columns turns a router's selected tab, a flat entry list, split rules
 * and a viewport into column positions and widths. The list holds one tab's entries after
 * another's, so the selected tab's range starts after the counts of the tabs listed before it. The
 * helpers put another tab's entry in front, which makes a wrong range show up as wrong columns.
 * The tests then vary the tab, the direction, the viewport class, the extra column permission and
 * the fold.
 */
#include "scene/navigation_columns.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

using Columns = std::vector<NavigationColumn>;

// Selects main, whose entries begin at index 1 after other's single one; one_tab(2) gives the
// half-open range 1 to 3. The list passed with it has to come from with_other, or the counts and
// the list disagree.
RouterView one_tab(std::uint64_t entries) {
  return {"main", {{"other", 1}, {"main", entries}}};
}

// The other tab's single entry comes first in the entry list.
std::vector<ColumnEntry> with_other(std::vector<ColumnEntry> entries) {
  entries.insert(entries.begin(),
                 ColumnEntry{.presented = 0, .item_key = 0, .split_reference = 1, .column = 2});
  return entries;
}

// A split reference is one more than the route of the rule it matches, so 0 refers to no rule:
// at(1, 3) picks the rule with route 2.
ColumnEntry at(std::uint8_t column, std::uint32_t split = 0, std::uint64_t presented = 0) {
  return {.presented = presented, .item_key = 0, .split_reference = split, .column = column};
}

const ViewportClass kWide{.fold_present = 0,
                          .fold_start = 0,
                          .fold_width = 0,
                          .viewport_width = 1000,
                          .rules_forced = 0,
                          .compact = 0};

TEST(NavigationColumns, UnknownTabAndSingleColumn) {
  const auto entries = with_other({at(1)});
  const ColumnContainer c{
      .origin = 0, .total_width = 800, .right_to_left = false, .extra_allowed = true};
  const ColumnSelection none =
      select_visible_columns({"missing", {{"other", 1}, {"main", 1}}}, entries, {}, kWide, c);
  // A selected tab that is not listed gives an empty range whose start has moved past both tabs'
  // entries, and still one column over the full 800.
  EXPECT_EQ(none.range_start, 2u);
  EXPECT_EQ(none.range_end, 0u);
  EXPECT_EQ(none.columns, (Columns{{0, 800, 0, 1}}));
  EXPECT_EQ(none.extra, 0u);

  const SplitRule rules[] = {{.route = 0, .width = 400, .minimum_viewport = 0}};
  ViewportClass fold = kWide;
  fold.fold_present = 1;
  fold.fold_start = 300;
  fold.fold_width = 10;
  // Both entries sit in column 0, so one column fills the container; neither the fold at 300 nor
  // the 400 wide rule changes it.
  const auto column0 = with_other({at(0), at(0, 0)});
  const ColumnSelection single = select_visible_columns(one_tab(2), column0, rules, fold, c);
  EXPECT_EQ(single.range_start, 1u);
  EXPECT_EQ(single.range_end, 3u);
  EXPECT_EQ(single.columns, (Columns{{0, 800, 0, 1}}));
}

TEST(NavigationColumns, WidthsAndDirections) {
  const auto two = with_other({at(0), at(1)});
  ColumnContainer c{
      .origin = 0, .total_width = 1000, .right_to_left = false, .extra_allowed = false};
  // The first column takes the default 320 and the last the rest, 680. Right to left mirrors the
  // positions and keeps the widths: the first column then starts at 1000 - 320 = 680.
  EXPECT_EQ(select_visible_columns(one_tab(2), two, {}, kWide, c).columns,
            (Columns{{0, 320, 0, 1}, {320, 680, 1, 1}}));
  c.right_to_left = true;
  EXPECT_EQ(select_visible_columns(one_tab(2), two, {}, kWide, c).columns,
            (Columns{{680, 320, 0, 1}, {0, 680, 1, 1}}));

  // 500 points, preferred 320 and 320: 320, min(320, 500 - 320 - 1) = 179, 1.
  const SplitRule rules[] = {{.route = 4, .width = 320, .minimum_viewport = 0}};
  // Reference 5 matches route 4 for both leading columns. The entry in column 5 comes out as the
  // third column, index 2.
  const auto three = with_other({at(0, 5), at(1, 5), at(5)});
  c = {.origin = 0, .total_width = 500, .right_to_left = false, .extra_allowed = false};
  EXPECT_EQ(select_visible_columns(one_tab(3), three, rules, kWide, c).columns,
            (Columns{{0, 320, 0, 1}, {320, 179, 1, 1}, {499, 1, 2, 1}}));
}

TEST(NavigationColumns, WhenRulesApply) {
  const SplitRule rules[] = {{.route = 0, .width = 200, .minimum_viewport = 0},
                             {.route = 0, .width = 250, .minimum_viewport = 800}};
  const auto two = with_other({at(0, 1), at(1)});
  const ColumnContainer c{
      .origin = 0, .total_width = 1000, .right_to_left = false, .extra_allowed = false};
  auto first_width = [&](ViewportClass v) {
    return select_visible_columns(one_tab(2), two, rules, v, c).columns[0].width;
  };
  // Outside compact, rules count from a viewport of 600 on: at 599 the width falls back to the
  // default 320, although the first rule's own minimum is 0.
  ViewportClass v = kWide;
  v.viewport_width = 600;
  EXPECT_EQ(first_width(v), 200u);  // the first rule in list order
  v.viewport_width = 599;
  EXPECT_EQ(first_width(v), 320u);
  v.viewport_width = 900;
  v.compact = 1;
  EXPECT_EQ(first_width(v), 250u);  // compact: only the rule with a minimum, from 800 on
  v.viewport_width = 700;
  EXPECT_EQ(first_width(v), 320u);
  // Forcing lifts the compact restriction: at 700 the rule without a minimum applies and gives
  // 200.
  v.rules_forced = 1;
  EXPECT_EQ(first_width(v), 200u);
}

TEST(NavigationColumns, ExtraColumn) {
  const SplitRule rules[] = {{.route = 2, .width = 300, .minimum_viewport = 0}};
  const auto entries = with_other({at(0), at(1, 3)});
  ColumnContainer c{
      .origin = 0, .total_width = 1000, .right_to_left = false, .extra_allowed = true};
  // Column 1's entry refers to a rule, so a third column without an entry of its own takes the
  // rest, 1000 - 320 - 300 = 380, and carries that entry's reference 3.
  const ColumnSelection s = select_visible_columns(one_tab(2), entries, rules, kWide, c);
  EXPECT_EQ(s.columns, (Columns{{0, 320, 0, 1}, {320, 300, 1, 1}, {620, 380, 2, 1}}));
  EXPECT_EQ(s.extra, 1u);
  EXPECT_EQ(s.extra_index, 2);
  EXPECT_EQ(s.extra_split_reference, 3u);
  c.extra_allowed = false;
  EXPECT_EQ(select_visible_columns(one_tab(2), entries, rules, kWide, c).extra, 0u);

  // A presented entry makes the range not all open: no extra column.
  const auto presented = with_other({at(0), at(1, 3), at(0, 0, 1)});
  c.extra_allowed = true;
  const ColumnSelection p = select_visible_columns(one_tab(3), presented, rules, kWide, c);
  EXPECT_EQ(p.extra, 0u);
  EXPECT_EQ(p.columns.size(), 2u);
}

TEST(NavigationColumns, Fold) {
  const auto three = with_other({at(0), at(1), at(2)});
  ViewportClass v = kWide;
  v.fold_present = 1;
  v.fold_start = 500;
  v.fold_width = 20;
  ColumnContainer c{
      .origin = 100, .total_width = 900, .right_to_left = false, .extra_allowed = false};
  // The fold covers 500 to 520; less the origin 100, that is 400 to 420 inside the container. The
  // last two columns take its two sides, 400 and 900 - 420 = 480, and the first collapses to zero
  // width.
  EXPECT_EQ(select_visible_columns(one_tab(3), three, {}, v, c).columns,
            (Columns{{0, 0, 0, 0}, {0, 400, 1, 1}, {420, 480, 2, 1}}));
  // Right to left swaps the sides: column 1 now lies after the fold and column 2 before it.
  c.right_to_left = true;
  EXPECT_EQ(select_visible_columns(one_tab(3), three, {}, v, c).columns,
            (Columns{{0, 0, 0, 0}, {420, 480, 1, 1}, {0, 400, 2, 1}}));
  // A fold at the container's start is ignored.
  c = {.origin = 500, .total_width = 900, .right_to_left = false, .extra_allowed = false};
  EXPECT_EQ(select_visible_columns(one_tab(3), three, {}, v, c).columns[0],
            (NavigationColumn{0, 320, 0, 1}));
}

}  // namespace
}  // namespace telso
