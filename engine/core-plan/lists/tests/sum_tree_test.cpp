/*
 * Exercises the sum tree that holds row extents: building it, finding rows by offset, changing
 * extents and epochs, and pushing or popping at either end. The rows fill a stretch of leaves that
 * begins at tree.front. Calls that change one leaf take tree.front + i, while sum_tree_offset_of
 * takes the plain row index. Index 1 of epochs is the root, which holds the minimum over all rows.
 */
#include "engine/core-plan/lists/sum_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace telso {
namespace {

GeometryRow row(double extent, std::optional<std::uint64_t> measured = std::nullopt) {
  return GeometryRow{measured, extent, 0};
}

// Takes the value without a check, so the extents passed in must have a finite total.
SumTree tree_of(std::initializer_list<double> extents) {
  std::vector<GeometryRow> rows;
  for (double e : extents) rows.push_back(row(e));
  return std::move(sum_tree_from_rows(rows)).value();
}

TEST(SumTree, CapacityIsThePowerOfTwoAtOrAboveTheRows) {
  struct Case {
    std::uint64_t rows;
    std::uint64_t leaves;
  };
  // Zero rows still get one leaf, so the root at index 1 exists. Five rows round up to 8 leaves
  // and 16 sums.
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{5, 8}, Case{8, 8}, Case{9, 16}}) {
    auto tree = sum_tree_with_capacity(c.rows);
    ASSERT_TRUE(tree.ok()) << c.rows;
    EXPECT_EQ(tree->leaves, c.leaves) << c.rows;
    EXPECT_EQ(tree->sums.size(), 2 * c.leaves);
    EXPECT_EQ(tree->epochs[1], SumTree::kNoRow);
    EXPECT_EQ(tree->count, 0u);
  }
  // One row past 2^58 would round up to 2^59 leaves.
  const auto refused = sum_tree_with_capacity((std::uint64_t{1} << 58) + 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, ListIndexError::Kind::CapacityOverflow);
}

TEST(SumTree, RowsAtABoundaryStrictAndInclusive) {
  // Extents 10, 0, 10: the boundary at 10 is both the end of row 0 and the
  // start of row 2; the empty row 1 is never the strict answer.
  const SumTree tree = tree_of({10, 0, 10});
  EXPECT_EQ(sum_tree_row_at(tree, 10, false), 2u);
  EXPECT_EQ(sum_tree_row_at(tree, 10, true), 0u);
  EXPECT_EQ(sum_tree_row_at(tree, 0, false), 0u);
  // 20 is the end of the content. The strict search needs a row that reaches beyond the offset and
  // finds none, while the inclusive one accepts the end of row 2.
  EXPECT_EQ(sum_tree_row_at(tree, 20, false), std::nullopt);
  EXPECT_EQ(sum_tree_row_at(tree, 20, true), 2u);
  EXPECT_EQ(sum_tree_row_at(tree, 20.5, true), std::nullopt);
  EXPECT_EQ(sum_tree_row_at(tree_of({0, 0}), 0, false), std::nullopt);
  EXPECT_EQ(sum_tree_offset_of(tree, 1), 10);
  EXPECT_EQ(sum_tree_offset_of(tree, 2), 10);
  EXPECT_EQ(sum_tree_offset_of(tree, 3), 20);
  std::vector<RowIndexRange> runs;
  // Runs are half-open leaf ranges, and the empty row 1 splits them in two.
  sum_tree_nonzero_runs(tree, tree.front, tree.front + 3, runs);
  EXPECT_EQ(runs, (std::vector<RowIndexRange>{{tree.front, tree.front + 1},
                                         {tree.front + 2, tree.front + 3}}));
  EXPECT_EQ(tree.zero_rows, 1u);
}

TEST(SumTree, OffsetsNeverDecreaseWithMixedMagnitudes) {
  // Next to 1e300 the small extents vanish in rounding, and sums grouped differently could round
  // differently. Offsets must still not step back, and the last one must equal the total exactly.
  const SumTree tree = tree_of({1e300, 1e-300, 3, 1e-10, 0, 1e300, 7, 1e-300, 5e299});
  double previous = 0;
  for (std::uint64_t i = 0; i <= tree.count; ++i) {
    const double offset = sum_tree_offset_of(tree, i);
    EXPECT_GE(offset, previous) << i;
    previous = offset;
  }
  EXPECT_EQ(sum_tree_offset_of(tree, tree.count), tree.total());
}

TEST(SumTree, AnExtentThatWouldOverflowTheTotalChangesNothing) {
  SumTree tree = tree_of({std::numeric_limits<double>::max(), 0, 1});
  const SumTree before = tree;
  // Row 0 already holds the largest double, so a second one would take the total to infinity.
  for (double extent : {std::numeric_limits<double>::infinity(), std::nan(""),
                        std::numeric_limits<double>::max()}) {
    const auto set = sum_tree_set_extent(tree, tree.front + 1, extent, true);
    ASSERT_FALSE(set.ok()) << extent;
    EXPECT_EQ(set.error().kind, ListIndexError::Kind::ExtentOverflow);
    EXPECT_EQ(tree, before);
  }
  // A finite total is fine, and the zero-row count follows.
  ASSERT_TRUE(sum_tree_set_extent(tree, tree.front + 1, 2, true).ok());
  EXPECT_EQ(tree.zero_rows, 0u);
  ASSERT_TRUE(sum_tree_set_extent(tree, tree.front + 2, 0, true).ok());
  EXPECT_EQ(tree.zero_rows, 1u);
  const std::vector<GeometryRow> huge = {row(std::numeric_limits<double>::max()),
                                         row(std::numeric_limits<double>::max())};
  EXPECT_EQ(sum_tree_from_rows(huge).error().kind, ListIndexError::Kind::ExtentOverflow);
}

TEST(SumTree, PushingAtTheFrontOfLeafZeroRegrowsAndRecentres) {
  SumTree tree = std::move(sum_tree_with_capacity(4)).value();
  std::vector<SumTree> regrown;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(sum_tree_push(tree, TreeEnd::Back, row(1), &regrown).ok());
  ASSERT_EQ(tree.front, 0u);
  EXPECT_TRUE(regrown.empty());  // the back still has a free leaf
  // The rows start at leaf 0, so there is no leaf before them even though one is free at the back.
  // The tree is rebuilt, and the old one, with its 3 rows, goes to regrown.
  ASSERT_TRUE(sum_tree_push(tree, TreeEnd::Front, row(2, 9), &regrown).ok());
  ASSERT_EQ(regrown.size(), 1u);
  EXPECT_EQ(regrown[0].count, 3u);
  EXPECT_EQ(tree.leaves, 8u);  // capacity for 3 + 2 rows
  EXPECT_EQ(tree.count, 4u);
  // The three old rows are centred at leaf (8 - 3) / 2 = 2, and the new row takes leaf 1 before
  // them.
  EXPECT_EQ(tree.front, 0u + (8 - 3) / 2 - 1);
  EXPECT_EQ(sum_tree_offset_of(tree, 1), 2);
  EXPECT_EQ(tree.total(), 5);
  // Unmeasured rows count as epoch 0, which is below the 9 of the new row.
  EXPECT_EQ(tree.epochs[1], 0u);  // the rows without a measurement
  sum_tree_pop_front(tree);
  sum_tree_pop_back(tree);
  EXPECT_EQ(tree.count, 2u);
  EXPECT_EQ(tree.total(), 2);
}

TEST(SumTree, EpochsKeepTheMinimumAndAllOnesWithoutRows) {
  SumTree tree = tree_of({1, 1, 1});
  for (std::uint64_t i = 0; i < 3; ++i) sum_tree_set_epoch(tree, tree.front + i, 5 + i);
  EXPECT_EQ(tree.epochs[1], 5u);
  // Each pop has to renew the minimum on the way to the root: without the 5 the lowest is 6. Once
  // no row is left, kNoRow remains.
  sum_tree_pop_front(tree);
  EXPECT_EQ(tree.epochs[1], 6u);
  sum_tree_pop_front(tree);
  sum_tree_pop_front(tree);
  EXPECT_EQ(tree.epochs[1], SumTree::kNoRow);
}

}  // namespace
}  // namespace telso
