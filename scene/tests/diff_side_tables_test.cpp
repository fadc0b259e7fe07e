/*
 * Compares two sets of side tables and checks which rows are carried to the receiver and which are
 * listed as removals. Each test fills a base and a next set, and diff runs the comparison with an
 * optional set of removed nodes. The removal list starts with one node removal already in it, so
 * expected sizes are one higher than the removals found and the new ones start at index 1.
 */
#include "scene/diff_side_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/row_equality.h"
#include "scene/tests/scene_builder.h"

namespace telso {
namespace {

using testing::side_row;

constexpr std::uint32_t kText = static_cast<std::uint32_t>(SceneTable::Text);
constexpr std::uint32_t kFont = static_cast<std::uint32_t>(SceneTable::Font);
constexpr std::uint32_t kPaint = static_cast<std::uint32_t>(SceneTable::Paint);

// The two outputs of one comparison, kept together so a test can check that a row went to one and
// not to the other.
struct Diff {
  SideTables carried;
  std::vector<scene_row::Removal> removals;
};

Diff diff(const SideTables& base, const SideTables& next, std::set<std::uint32_t> removed = {}) {
  Diff d;
  d.removals.push_back({99, 0, 0});  // a node removal listed before
  diff_side_tables(base, next, removed, d.removals, d.carried);
  return d;
}

// Sums over all tables, so a row carried in an unexpected table still changes the count.
std::size_t carried_rows(const SideTables& t) {
  std::size_t n = 0;
  for (const auto& table : t.tables) n += table.size();
  return n;
}

SideTables with_font(std::uint32_t node, float size) {
  SideTables t;
  t.table(kFont)[node] = side_row(scene_row::Font{node, size});
  return t;
}

// Both sides are the same object, so nothing may be carried from the Font or the Text table.
TEST(DiffSideTables, IdenticalScenesCarryNothing) {
  SideTables t = with_font(1, 12);
  t.table(kText)[1] = side_row(scene_row::Text{1, {}, 0}, "a");
  const Diff d = diff(t, t);
  EXPECT_EQ(carried_rows(d.carried), 0u);
  ASSERT_EQ(d.removals.size(), 1u);  // only the node removal given
}

TEST(DiffSideTables, FloatsCompareByValue) {
  // 0 and -0 are equal; a NaN never equals its copy.
  EXPECT_EQ(carried_rows(diff(with_font(1, 0.0f), with_font(1, -0.0f)).carried), 0u);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(carried_rows(diff(with_font(1, nan), with_font(1, nan)).carried), 1u);
  EXPECT_EQ(carried_rows(diff(with_font(1, 12), with_font(1, 13)).carried), 1u);

  // A float nested in a record (a Paint edge's width) is a float too.
  scene_row::Paint a{};
  a.node = 2;
  a.left.width = 0.0f;
  scene_row::Paint b = a;
  b.left.width = -0.0f;
  EXPECT_TRUE(side_rows_equal(kPaint, side_row(a), side_row(b)));
  // The widths are still 0 and -0, so the changed light alone must make the rows unequal.
  b.left.light = 1;
  EXPECT_FALSE(side_rows_equal(kPaint, side_row(a), side_row(b)));
}

// The two records are identical, so comparing records without their text would miss this change.
TEST(DiffSideTables, TextOnlyDifferenceIsCarried) {
  SideTables base, next;
  base.table(kText)[1] = side_row(scene_row::Text{1, {}, 0}, "a");
  next.table(kText)[1] = side_row(scene_row::Text{1, {}, 0}, "b");
  const Diff d = diff(base, next);
  ASSERT_EQ(d.carried.table(kText).size(), 1u);
  EXPECT_EQ(d.carried.table(kText).at(1).text, "b");
}

TEST(DiffSideTables, RemovedNodesAndVanishedRows) {
  SideTables base, next;
  // Node 1 is created again: its equal row is carried, its vanished row
  // listed nowhere. Node 2 is removed for good. Node 3 survives but loses
  // its Text row.
  base.table(kFont)[1] = side_row(scene_row::Font{1, 12});
  base.table(kText)[1] = side_row(scene_row::Text{1, {}, 0}, "one");
  base.table(kFont)[2] = side_row(scene_row::Font{2, 12});
  base.table(kText)[3] = side_row(scene_row::Text{3, {}, 0}, "three");
  base.table(kFont)[3] = side_row(scene_row::Font{3, 12});
  next.table(kFont)[1] = side_row(scene_row::Font{1, 12});
  next.table(kFont)[3] = side_row(scene_row::Font{3, 12});
  // New node 4: carried.
  next.table(kText)[4] = side_row(scene_row::Text{4, {}, 0}, "four");

  const Diff d = diff(base, next, {1, 2});
  // Nodes 1 and 3 both have equal Font rows. The row of 1 is carried because its node is in the
  // removed set and starts again without rows; the row of 3 is already held.
  EXPECT_EQ(d.carried.table(kFont).size(), 1u);
  EXPECT_TRUE(d.carried.table(kFont).contains(1));
  EXPECT_EQ(d.carried.table(kText).size(), 1u);
  EXPECT_TRUE(d.carried.table(kText).contains(4));
  // The seed and the Text row of 3. Lost rows of nodes 1 and 2 are not listed, since they leave
  // with their nodes.
  ASSERT_EQ(d.removals.size(), 2u);
  EXPECT_EQ(d.removals[1].key, 3u);
  EXPECT_EQ(d.removals[1].table, kText);
}

TEST(DiffSideTables, EntryRowsIgnoreRemovedNodes) {
  SideTables base, next;
  scene_row::Entry e{};
  e.visit = 1;  // keyed by the entry: low word 1 like node 1
  e.node = 5;
  base.table(kEntryTable)[1] = side_row(e, "https://a.test/");
  next.table(kEntryTable)[1] = side_row(e, "https://a.test/");
  base.table(kEntryTable)[2] = side_row(e, "https://b.test/");
  // Removed ids 1 and 2 equal the two entry keys on purpose. Taken as nodes, they would make entry
  // 1 be carried though unchanged and entry 2 vanish without a removal.
  const Diff d = diff(base, next, {1, 2});
  EXPECT_TRUE(d.carried.table(kEntryTable).empty());
  ASSERT_EQ(d.removals.size(), 2u);
  EXPECT_EQ(d.removals[1].key, 2u);
  EXPECT_EQ(d.removals[1].table, kEntryTable);
}

TEST(DiffSideTables, RemovalsGroupedByTableInKeyOrder) {
  SideTables base, next;
  // Inserted out of order, so ascending keys in the result don't come from the order of insertion.
  for (std::uint32_t n : {7u, 3u, 5u}) {
    base.table(kFont)[n] = side_row(scene_row::Font{n, 12});
    base.table(kText)[n] = side_row(scene_row::Text{n, {}, 0}, "x");
  }
  const Diff d = diff(base, next);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> got;
  for (std::size_t i = 1; i < d.removals.size(); ++i)
    got.emplace_back(d.removals[i].key, d.removals[i].table);
  // The table is the outer order and the key the inner one: Text 3, 5, 7, then Font 3, 5, 7.
  const std::vector<std::pair<std::uint64_t, std::uint32_t>> want = {
      {3, kText}, {5, kText}, {7, kText}, {3, kFont}, {5, kFont}, {7, kFont}};
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace telso
