/*
 * Checks the rope primitives by themselves: splitting, joining with and without merging, the
 * summaries, and a long random run against a plain vector. Ropes are treated as values: an edit
 * gives a new rope and may share arrays with the old one, which must go on answering as before.
 * The last test keeps copies along the way to prove that.
 */
#include "engine/core/splices/child_rope.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace telso {
namespace {

// Reads through order_tree_nth, which has a value for every position below the total, so the
// dereference holds.
std::vector<CoreId> ids_of(const Rope& r) {
  std::vector<CoreId> out;
  for (std::uint32_t p = 0; p < rope_total(r); ++p) out.push_back(*order_tree_nth(r, p));
  return out;
}

std::size_t leaves(const Rope& r) {
  std::size_t n = 0;
  rope_for_each_leaf(r, [&](const RopeNode&) { ++n; });
  return n;
}

TEST(ChildRope, SplitsAtTheEndsAndInside) {
  const IdArrayRef a = id_array({{1, 0}, {2, 0}, {3, 0}, {4, 0}});
  const Rope r = rope_leaf(RunKind::Ids, a, 0, 4);
  auto [empty, whole] = rope_split(r, 0);
  EXPECT_FALSE(empty);
  EXPECT_EQ(whole, r);
  auto [all, none] = rope_split(r, 4);
  EXPECT_EQ(all, r);
  EXPECT_FALSE(none);
  // The right half is the same array read from index 1 with count 3; no ids are copied.
  auto [left, right] = rope_split(r, 1);
  EXPECT_EQ(left->array, a);  // both halves share the array
  EXPECT_EQ(right->start, 1u);
  EXPECT_EQ(ids_of(right), (std::vector<CoreId>{{2, 0}, {3, 0}, {4, 0}}));
  EXPECT_FALSE(order_tree_nth(r, 4).has_value());
  EXPECT_FALSE(rope_leaf(RunKind::Kept, {}, 3, 0));  // a run of count 0 is the empty rope
}

TEST(ChildRope, MergingJoinsRunsThatContinueEachOther) {
  const IdArrayRef a = id_array({{1, 0}, {2, 0}, {3, 0}, {4, 0}});
  const IdArrayRef b = id_array({{3, 0}, {4, 0}});
  struct Case {
    const char* name;
    Rope left, right;
    std::size_t leaves;
  };
  // Kept runs join when the first ends where the second starts: 0 + 3 = 3 joins, a start of 4 does
  // not. New runs join whatever their start. Id runs must also share one array: `b` repeats the
  // ids 3 and 4 of `a`, yet stays a leaf of its own.
  const Case cases[] = {
      {"kept runs in base order", rope_leaf(RunKind::Kept, {}, 0, 3),
       rope_leaf(RunKind::Kept, {}, 3, 2), 1},
      {"kept runs with a gap", rope_leaf(RunKind::Kept, {}, 0, 3),
       rope_leaf(RunKind::Kept, {}, 4, 2), 2},
      {"new runs", rope_leaf(RunKind::New, {}, 0, 3), rope_leaf(RunKind::New, {}, 0, 2), 1},
      {"id runs over one array", rope_leaf(RunKind::Ids, a, 0, 2), rope_leaf(RunKind::Ids, a, 2, 2),
       1},
      {"id runs over two arrays", rope_leaf(RunKind::Ids, a, 0, 2),
       rope_leaf(RunKind::Ids, b, 0, 2), 2},
      {"a kept run then a new run", rope_leaf(RunKind::Kept, {}, 0, 2),
       rope_leaf(RunKind::New, {}, 0, 2), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rope joined = rope_join_merging(c.left, c.right);
    EXPECT_EQ(leaves(joined), c.leaves);
    EXPECT_EQ(rope_total(joined), rope_total(c.left) + rope_total(c.right));
    EXPECT_TRUE(rope_consistent(joined));
  }
}

TEST(ChildRope, SummariesOfKeptRunsTellTheirOrder) {
  // Kept positions 0 to 1 and then 5 rise, so the rope is ordered, and the last end is 5 + 1 = 6.
  const Rope in_order =
      rope_join(rope_leaf(RunKind::Kept, {}, 0, 2), rope_leaf(RunKind::Kept, {}, 5, 1));
  EXPECT_TRUE(rope_summary(in_order).ordered);
  EXPECT_EQ(rope_summary(in_order).kept_runs, 2u);
  EXPECT_EQ(rope_summary(in_order).first_kept_start, 0u);
  EXPECT_EQ(rope_summary(in_order).last_kept_end, 6u);
  // Position 5 now comes before 0, which breaks the order; the new run between them adds to
  // new_count only.
  const Rope swapped =
      rope_join(rope_leaf(RunKind::Kept, {}, 5, 1),
                rope_join(rope_leaf(RunKind::New, {}, 0, 4), rope_leaf(RunKind::Kept, {}, 0, 2)));
  EXPECT_FALSE(rope_summary(swapped).ordered);
  EXPECT_EQ(rope_summary(swapped).new_count, 4u);
}

// Random replaces and moves against a vector of ids, one leaf per inserted
// id array; ropes kept along the way still answer their own ids at the end.
TEST(ChildRope, MatchesAVectorAndKeptRopesStayAsTheyWere) {
  // A fixed seed, so a failing step can be repeated.
  std::mt19937 rng(4621);
  Rope rope;
  std::vector<CoreId> model;
  std::vector<std::pair<Rope, std::vector<CoreId>>> kept;
  std::uint32_t next = 1;
  for (int step = 0; step < 3000; ++step) {
    const auto total = static_cast<std::uint32_t>(model.size());
    // `at` may equal the total, which is an append.
    const std::uint32_t at = rng() % (total + 1);
    // Removes at most 7 entries and never more than follow `at`: with 10 entries and at = 8 the
    // draw is 0 to 2.
    const std::uint32_t remove =
        total == at ? 0 : rng() % std::min<std::uint32_t>(total - at + 1, 8);
    const int op = static_cast<int>(rng() % 3);
    if (op < 2 || total == 0) {
      std::vector<CoreId> ids(rng() % 6);
      for (CoreId& id : ids) id = {next++, 1};
      rope_replace(
          rope, at, remove,
          rope_leaf(RunKind::Ids, id_array(ids), 0, static_cast<std::uint32_t>(ids.size())));
      model.erase(model.begin() + at, model.begin() + at + remove);
      model.insert(model.begin() + at, ids.begin(), ids.end());
    } else {
      // rope_replace hands back the part it took out, which is put in again below as it is.
      Rope part = rope_replace(rope, at, remove, Rope{});
      std::vector<CoreId> moved(model.begin() + at, model.begin() + at + remove);
      model.erase(model.begin() + at, model.begin() + at + remove);
      // Drawn after the erase, so `to` is a position in the shortened list, as the rope expects.
      const std::uint32_t to = rng() % (model.size() + 1);
      rope_replace(rope, to, 0, part);
      model.insert(model.begin() + to, moved.begin(), moved.end());
    }
    ASSERT_TRUE(rope_consistent(rope));
    ASSERT_EQ(rope_total(rope), model.size());
    // Keeps ten versions, from steps 0, 300 and so on up to 2700, each with its own copy of the
    // ids.
    if (step % 300 == 0) kept.emplace_back(rope, model);
  }
  EXPECT_EQ(ids_of(rope), model);
  EXPECT_LE(rope_height(rope), 2 * 12);  // about 1.44 log2 of the leaves
  for (const auto& [r, ids] : kept) {
    EXPECT_TRUE(rope_consistent(r));
    EXPECT_EQ(ids_of(r), ids);
  }
}

}  // namespace
}  // namespace telso
