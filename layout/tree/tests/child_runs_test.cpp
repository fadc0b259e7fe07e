/*
 * Checks that a parent's children are kept in runs of at most 128, that positions stay right
 * through insertions, moves and removals, and that admission bits and refusal counts follow those
 * edits up the tree. Many tests edit through the store, then compare run lengths or let check_tree
 * go over the table. After remove_node the result may be read once finish_removal_step has
 * returned true. The last tests work on the bits and on a propagation record directly.
 */
#include "layout/tree/child_runs.h"

#include <gtest/gtest.h>

#include <random>

#include "layout/tree/admission.h"
#include "layout/tree/layout_store.h"
#include "layout/tree/tests/tree_check.h"

namespace telso {
namespace {

// Steps from run to run: the run of the child at p gives the next position to ask about. Each
// start must equal p, which shows that runs follow one another without gap or overlap. The loop
// ends only if each run reaches past p.
std::vector<std::uint32_t> run_lengths(NodeTable& t, NodeKey parent) {
  std::vector<std::uint32_t> out;
  const auto& children = t.live(parent).children;
  for (std::uint32_t p = 0; p < children.size();) {
    const auto [start, end] = child_run(t, children[p]);
    EXPECT_EQ(start, p);
    out.push_back(end - start);
    p = end;
  }
  return out;
}

struct Parent {
  LayoutStore store;
  // Members are initialised in the order they are declared, so store has to stay above parent,
  // whose initialiser inserts into it.
  NodeKey parent = insert_node_with_style(store, std::nullopt, LayoutStyle{});
  std::vector<NodeKey> add(int n) {
    std::vector<NodeKey> out;
    for (int i = 0; i < n; ++i) out.push_back(insert_node_with_style(store, parent, {}));
    return out;
  }
};

TEST(ChildRuns, AppendingAndInsertingSplitFullRuns) {
  Parent f;
  const auto kids = f.add(129);
  // Appending to a full run opens a new one and leaves the 128 together.
  EXPECT_EQ(run_lengths(f.store.table, f.parent), (std::vector<std::uint32_t>{128, 1}));

  Parent g;
  g.add(128);
  const NodeKey loose = insert_node_with_style(g.store, std::nullopt, {});
  move_node(g.store, loose, g.parent, 0);
  // An insertion inside a full run cuts it in two. The new child counts before the cut: 129
  // children part as 64 and 65, with the newcomer at the front of the 64.
  EXPECT_EQ(run_lengths(g.store.table, g.parent), (std::vector<std::uint32_t>{64, 65}));
  EXPECT_EQ(node_child_index(g.store.table, loose), 0u);
  // A node without a parent has no index, which is different from index 0.
  EXPECT_EQ(node_child_index(g.store.table, g.parent), std::nullopt);
  testing_tree::check_tree(g.store.table);
}

TEST(ChildRuns, RemovalMergesShortRunsAndMovesLeadership) {
  Parent f;
  const auto kids = f.add(129);
  const NodeKey loose = insert_node_with_style(f.store, std::nullopt, {});
  move_node(f.store, loose, f.parent, 0);  // runs 64, 65, 1
  ASSERT_EQ(run_lengths(f.store.table, f.parent), (std::vector<std::uint32_t>{64, 65, 1}));
  remove_node(f.store, kids[3]);  // a run of 64 merges with the next
  ASSERT_TRUE(finish_removal_step(f.store));
  // The first run fell to 63, and 63 + 65 = 128 still fits one run. The last child keeps its own
  // run.
  EXPECT_EQ(run_lengths(f.store.table, f.parent), (std::vector<std::uint32_t>{128, 1}));
  remove_node(f.store, loose);  // the leader: the next child leads
  ASSERT_TRUE(finish_removal_step(f.store));
  // 127 + 1 would fit as well, yet the runs stay apart: fitting is not enough, the run that lost a
  // child must also be short.
  EXPECT_EQ(run_lengths(f.store.table, f.parent), (std::vector<std::uint32_t>{127, 1}));
  EXPECT_EQ(node_child_index(f.store.table, kids[0]), 0u);
  testing_tree::check_tree(f.store.table);
}

TEST(ChildRuns, MovingWithinARunRenumbersOnlyBetween) {
  Parent f;
  const auto kids = f.add(10);
  move_node(f.store, kids[7], f.parent, 2);
  const auto& c = f.store.table.live(f.parent).children;
  EXPECT_EQ(c[2], kids[7]);
  EXPECT_EQ(c[3], kids[2]);
  // Only positions 2 to 7 are renumbered: kids[2] to kids[6] each shift up by one, while kids[8]
  // and kids[9] keep their offsets.
  EXPECT_EQ(f.store.table.live(kids[9]).run_offset, 9);
  EXPECT_EQ(run_lengths(f.store.table, f.parent), (std::vector<std::uint32_t>{10}));
  testing_tree::check_tree(f.store.table);
}

// Positions, runs and admission bits after random edits of one large
// parent, some children refused so that bits move with them.
TEST(ChildRuns, PositionsStayExactUnderRandomEdits) {
  // The fixed seed lets a failure be repeated with the same build.
  std::mt19937 rng(7);
  Parent f;
  LayoutStyle refused;
  refused.height = StyleLength::of(SizeKeyword::Content);
  std::vector<NodeKey> loose;
  for (int i = 0; i < 600; ++i) {
    insert_node_with_style(f.store, f.parent, i % 7 == 0 ? refused : LayoutStyle{});
  }
  for (int step = 0; step < 3000; ++step) {
    NodeTable& t = f.store.table;
    const auto& children = t.live(f.parent).children;
    const auto n = static_cast<std::uint32_t>(children.size());
    const std::uint32_t r = rng() % 3;
    if (r == 0 && n > 1) {
      // The moved child is already among the n, so the valid positions end at n - 1. A child from
      // outside may also go to position n, hence the n + 1 further down.
      move_node(f.store, children[rng() % n], f.parent, rng() % n);
    } else if (r == 2 && n > 0) {
      // The key is copied out first, because children refers to the live list that the removal
      // changes.
      const NodeKey k = children[rng() % n];
      remove_node(f.store, k);
      ASSERT_TRUE(finish_removal_step(f.store));
    } else {
      const NodeKey k = (rng() % 5 == 0) ? insert_node_with_style(f.store, std::nullopt, refused)
                                         : insert_node_with_style(f.store, std::nullopt, {});
      move_node(f.store, k, f.parent, rng() % (n + 1));
    }
    if (step % 100 == 0) {
      testing_tree::check_tree(t);
      // A fatal failure inside check_tree returns only from that function, so the loop has to look
      // for it and stop here.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  testing_tree::check_tree(f.store.table);
}

TEST(AdmissionBits, SetsGrowAndVanish) {
  LayoutNode n;
  set_admission_bit(n, 200, true);
  ASSERT_TRUE(n.admitted);
  // Bit 200 falls in word 200 / 64 = 3, so four words are needed. Clearing the last set bit drops
  // the whole set, not just its words.
  EXPECT_EQ(n.admitted->words.size(), 4u);
  set_admission_bit(n, 200, false);
  EXPECT_FALSE(n.admitted);

  set_admission_bit(n, 63, true);
  // Inserting at 0 moves bit 63 to 64, which needs a second word.
  admit_inserted_child(n, 0, false);  // the top bit of the last word moves out
  ASSERT_TRUE(n.admitted);
  EXPECT_EQ(n.admitted->words.size(), 2u);
  EXPECT_TRUE(admission_bit(n, 64));

  // Removing a child beyond the set's words shifts nothing.
  LayoutNode m;
  set_admission_bit(m, 63, true);
  admit_removed_child(m, 70, 70);
  EXPECT_TRUE(admission_bit(m, 63));
  // Removing child 10 moves the later bits down by one, so 63 becomes 62.
  admit_removed_child(m, 10, 69);
  EXPECT_TRUE(admission_bit(m, 62));
  EXPECT_FALSE(admission_bit(m, 63));
}

TEST(AdmissionTotals, ARefusalBelowAHiddenNodeStopsThere) {
  LayoutStore store;
  const NodeKey root = insert_node_with_style(store, std::nullopt, {});
  LayoutStyle hidden;
  hidden.display = 1;
  const NodeKey mid = insert_node_with_style(store, root, hidden);
  LayoutStyle refused;
  refused.width = StyleLength::of(SizeKeyword::Content);
  const NodeKey leaf = insert_node_with_style(store, mid, refused);
  // The leaf's refusal is counted in its parent, with bit 0 for child 0. As that parent is hidden,
  // the root receives neither count nor bit, though the leaf still reports the refusal when asked
  // directly.
  EXPECT_EQ(store.table.live(mid).refusal_count, 1);
  EXPECT_TRUE(admission_bit(store.table.live(mid), 0));
  EXPECT_EQ(store.table.live(root).refusal_count, 0);
  EXPECT_FALSE(store.table.live(root).admitted);
  EXPECT_EQ(first_refusal(store.table, root), std::nullopt);
  // A hidden box is never searched.
  EXPECT_EQ(first_refusal(store.table, mid), std::nullopt);
  EXPECT_EQ(first_refusal(store.table, leaf), LayoutRefusal::unlinked_solver("content"));
}

TEST(AdmissionTotals, FirstRefusalFallsBackToAnInvalidLength) {
  LayoutStore store;
  const NodeKey root = insert_node_with_style(store, std::nullopt, {});
  LayoutStyle nan_width;
  nan_width.width = StyleLength::points(NAN);
  insert_node_with_style(store, root, nan_width);
  EXPECT_EQ(first_refusal(store.table, root),
            LayoutRefusal::invalid_length(LengthFailure::NanInput));
}

// A propagation given one unit at a time ends where an unlimited one does.
TEST(AdmissionTotals, BudgetedPropagationResumes) {
  // Builds a chain of six nodes and returns a seventh without a parent, whose style gives the
  // propagation something to carry upwards.
  const auto build = [](LayoutStore& store) {
    NodeKey at = insert_node_with_style(store, std::nullopt, {});
    for (int i = 0; i < 5; ++i) at = insert_node_with_style(store, at, {});
    LayoutStyle s;
    s.width = StyleLength::fraction(0.5f);
    s.flag_d = 1;
    s.height = StyleLength::of(SizeKeyword::Content);
    return insert_node_with_style(store, std::nullopt, s);
  };
  LayoutStore a;
  LayoutStore b;
  const NodeKey ka = build(a);
  const NodeKey kb = build(b);
  // The sixth node inserted into a fresh store has index 5 and generation 0, the same in both
  // stores.
  const NodeKey deepest{5, 0};
  PropagationRecord ra;
  // The link is made by hand so that the totals above stay behind until the record is run. Parent,
  // run and admission bit are in place before the record is filled.
  a.table.live(ka).parent = deepest;
  append_child_run(a.table, deepest, ka);
  set_admission_bit(a.table.live(deepest), 0, true);
  fill_propagation(ra, a.table, ka, deepest, true);
  std::uint64_t unlimited = kUnlimitedBudget;
  ASSERT_TRUE(run_propagation(ra, a.table, unlimited));

  PropagationRecord rb;
  b.table.live(kb).parent = deepest;
  append_child_run(b.table, deepest, kb);
  set_admission_bit(b.table.live(deepest), 0, true);
  fill_propagation(rb, b.table, kb, deepest, true);
  int calls = 0;
  for (;;) {
    // The budget is passed by a variable and set afresh for each call; the progress between calls
    // lives in rb.
    std::uint64_t one = 1;
    ++calls;
    if (run_propagation(rb, b.table, one)) break;
  }
  // Twelve is twice the six nodes of the chain. A propagation that ignored its budget would be
  // done on the first call.
  EXPECT_GE(calls, 6 + 6);
  testing_tree::check_tree(a.table);
  testing_tree::check_tree(b.table);
}

}  // namespace
}  // namespace telso
