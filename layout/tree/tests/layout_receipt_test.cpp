/*
 * Builds small fragment trees in a page store and checks the receipt that lists what changed
 * between a previous root and a new one. The fixture's box commits fragments from the bottom up,
 * since a parent needs its children's ids, and build then steps a ReceiptBuild until it yields a
 * LayoutReceipt. Records are compared mostly as pairs of kind and node index, with placement or
 * content read where a case turns on it. Passing one fragment id into both the old and the new
 * tree is how a test expresses that a subtree was reused.
 */
#include <gtest/gtest.h>

#include <map>

#include "layout/tree/child_lists.h"
#include "layout/tree/fragment_arena.h"
#include "layout/tree/layout_receipt.h"
#include "layout/tree/page_store.h"

namespace telso {
namespace {

using Kind = ReceiptRecord::Kind;

struct Child {
  std::int32_t x, y;
  FragmentId fragment;
};

class ReceiptTest : public ::testing::Test {
 protected:
  ReceiptTest() {
    // The store member is already constructed when this body runs, so the default space can be
    // interned here and its id shared by the boxes a test commits.
    const Space s = default_space();
    space = intern_space_retaining(*store, s, hash_space(s));
  }

  // Children named here are retained for the new parent, so a fragment can
  // sit in an old and a new tree at once.
  FragmentId box(std::uint32_t node, std::int32_t width, std::vector<Child> children = {}) {
    Fragment f;
    f.space = space;
    f.node = {node, 1};
    f.width = width;
    f.height = 10;
    for (const Child& c : children) {
      // The new parent's child list needs a reference of its own, apart from the one the caller
      // holds, because the caller may put the same id under another parent later.
      retain_fragment(*store->borrow_mut(), c.fragment);
      child_list_append(f.children, store, {c.x, c.y, c.fragment});
    }
    return commit_fragment(*store, std::move(f));
  }

  LayoutReceipt build(std::optional<FragmentId> previous, FragmentId root,
                      const ReceiptObserver* observer = nullptr, std::uint32_t steps_per_call = 1000) {
    ReceiptBuild b(store, previous, root, observer);
    // The cap turns a build that makes no progress into a test failure instead of a hang. Each
    // call gets a fresh allowance.
    for (int calls = 0; calls < 100000; ++calls) {
      StepAllowance a{steps_per_call, 0};
      if (auto r = b.step(a)) return std::move(*r);
    }
    ADD_FAILURE() << "the build never finished";
    return {};
  }

  // Keeps only the index of each node key. The second part is 1 for every key that box makes, so
  // the index alone tells the nodes apart.
  static std::vector<std::pair<Kind, std::uint32_t>> kinds(const LayoutReceipt& r) {
    std::vector<std::pair<Kind, std::uint32_t>> out;
    for (const auto& rec : r.records) out.emplace_back(rec.kind, rec.node.index);
    return out;
  }

  std::shared_ptr<PageStore> store = PageStore::create();
  SpaceId space = 0;
};

TEST_F(ReceiptTest, AFirstPassPlacesEveryFragmentDepthFirst) {
  const FragmentId a = box(2, 10, {{0, 0, box(3, 5)}});
  const FragmentId root = box(1, 100, {{0, 0, a}, {0, 10, box(4, 7)}});
  const LayoutReceipt r = build(std::nullopt, root);
  EXPECT_FALSE(r.had_previous);
  EXPECT_EQ(r.root, root);
  using P = std::pair<Kind, std::uint32_t>;
  // Node 3 sits below node 2, and node 4 is node 2's sibling. Finishing a subtree before its
  // sibling gives 1, 2, 3, 4, where level order would give 1, 2, 4, 3.
  EXPECT_EQ(kinds(r), (std::vector<P>{{Kind::kPlace, 1}, {Kind::kPlace, 2}, {Kind::kPlace, 3},
                                      {Kind::kPlace, 4}}));
  EXPECT_EQ(r.records[0].placement.kind, ReceiptPlacement::kRoot);
  EXPECT_EQ(r.records[0].content.width, 100);
  EXPECT_EQ(r.records[3].placement.kind, ReceiptPlacement::kChild);
  EXPECT_EQ(r.records[3].placement.parent_node, (NodeKey{1, 1}));
  EXPECT_EQ(r.records[3].placement.y, 10);
  EXPECT_EQ(r.records[3].placement.index, 1u);
}

TEST_F(ReceiptTest, ReusingEveryFragmentYieldsNoRecords) {
  const FragmentId root = box(1, 100, {{0, 0, box(2, 10)}});
  EXPECT_TRUE(build(root, root).records.empty());
  // A new root over the same children: only the root's own content counts.
  const FragmentId again = box(1, 100, {{0, 0, fragment_child_list(*store, root).at(0).fragment}});
  // The two roots are separate commits with equal size and an equal child placement, so a
  // difference between fragments must not be reported as a change by itself.
  EXPECT_TRUE(build(root, again).records.empty());
}

TEST_F(ReceiptTest, ChangesAreListedWithMovesMatchedByNode) {
  const FragmentId leaf5 = box(5, 3);
  const FragmentId leaf6 = box(6, 4);
  const FragmentId p2 = box(2, 10, {{0, 0, leaf5}});
  const FragmentId p3 = box(3, 10, {{0, 0, leaf6}});
  const FragmentId old_root = box(1, 100, {{0, 0, p2}, {0, 10, p3}});
  using P = std::pair<Kind, std::uint32_t>;

  // Node 5 moves from box 2 to box 3 behind node 6: one Move (and its new
  // position), not a removal and a placement.
  const FragmentId q2 = box(2, 10);
  const FragmentId q3 = box(3, 10, {{0, 0, leaf6}, {0, 5, leaf5}});
  LayoutReceipt moved = build(old_root, box(1, 100, {{0, 0, q2}, {0, 10, q3}}));
  // Node 5 goes from index 0 of box 2 to index 1 of box 3, so both its parent and its index
  // change. Boxes 2 and 3 are new fragments as well, but their own sizes and places are as before
  // and yield nothing.
  EXPECT_EQ(kinds(moved), (std::vector<P>{{Kind::kMove, 5}, {Kind::kReorder, 5}}));
  EXPECT_EQ(moved.records[0].placement.parent_node, (NodeKey{3, 1}));
  EXPECT_EQ(moved.records[0].placement.y, 5);

  // Swapping two children at the same offset: only their positions change.
  const FragmentId swapped = box(1, 100, {{0, 0, p3}, {0, 0, p2}});
  const FragmentId same_offsets = box(1, 100, {{0, 0, p2}, {0, 0, p3}});
  LayoutReceipt reordered = build(same_offsets, swapped);
  // The records follow the new child order, which is why box 3 comes before box 2.
  EXPECT_EQ(kinds(reordered), (std::vector<P>{{Kind::kReorder, 3}, {Kind::kReorder, 2}}));
  EXPECT_EQ(reordered.records[0].placement.index, 0u);

  // Box 2 laid out again wider: one Update; laid out again the same: nothing.
  LayoutReceipt wider = build(old_root, box(1, 100, {{0, 0, box(2, 11, {{0, 0, leaf5}})}, {0, 10, p3}}));
  // Leaf 5 hangs under a new fragment, but that fragment still belongs to node 2, so the leaf does
  // not count as moved.
  EXPECT_EQ(kinds(wider), (std::vector<P>{{Kind::kUpdate, 2}}));
  EXPECT_EQ(wider.records[0].content.width, 11);
  EXPECT_TRUE(build(old_root, box(1, 100, {{0, 0, box(2, 10, {{0, 0, leaf5}})}, {0, 10, p3}}))
                  .records.empty());

  // Removing box 2's subtree removes each of its fragments.
  LayoutReceipt removed = build(old_root, box(1, 100, {{0, 10, p3}}));
  // Box 3 keeps its offset of 10 and drops from index 1 to index 0, hence the reorder. The
  // removals follow it, parent before child.
  EXPECT_EQ(kinds(removed), (std::vector<P>{{Kind::kReorder, 3}, {Kind::kRemove, 2}, {Kind::kRemove, 5}}));
}

TEST_F(ReceiptTest, ABoxThatLostItsChildrenRemovesThem) {
  const FragmentId old_root = box(1, 100, {{0, 0, box(2, 10)}});
  LayoutReceipt r = build(old_root, box(1, 100));
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].kind, Kind::kRemove);
  EXPECT_EQ(r.records[0].node.index, 2u);
}

struct MapObserver final : ReceiptObserver {
  std::map<std::uint32_t, std::uint32_t> words;
  // A node that is not in the map gives nullopt, which is distinct from a stored 0: the first is
  // not watched, the second is watched but not marked.
  std::optional<std::uint32_t> entry(NodeKey node) const override {
    auto it = words.find(node.index);
    if (it == words.end()) return std::nullopt;
    return it->second;
  }
};

TEST_F(ReceiptTest, AnObservedNodeIsVisitedThoughItsFragmentWasReused) {
  const FragmentId inner = box(3, 5);
  const FragmentId p2 = box(2, 10, {{0, 0, inner}});
  const FragmentId root = box(1, 100, {{0, 0, p2}});
  MapObserver observer;
  observer.words[1] = 1;
  observer.words[2] = 1;
  observer.words[3] = 0;  // watched, not marked: reached only through a visit
  // The same root is passed on both sides, so only the marks can lead the build into the tree.
  // Node 3 carries 0 and stays out of the observed list even though its parent is visited.
  LayoutReceipt r = build(root, root, &observer);
  EXPECT_TRUE(r.records.empty());
  EXPECT_EQ(r.observed, (std::vector<NodeKey>{{1, 1}, {2, 1}}));
  // Unmarked, the reused box is skipped whole.
  observer.words[2] = 0;
  EXPECT_EQ(build(root, root, &observer).observed, (std::vector<NodeKey>{{1, 1}}));
}

TEST_F(ReceiptTest, ALargeTreeIsListedOverManyCallsWithBoundedBatches) {
  std::vector<Child> children;
  for (std::uint32_t i = 0; i < 1000; ++i) children.push_back({0, static_cast<std::int32_t>(i), box(10 + i, 1)});
  const FragmentId root = box(1, 100, children);
  ReceiptBuild b(store, std::nullopt, root, nullptr);
  int calls = 0;
  std::optional<LayoutReceipt> r;
  StepAllowance a{0, 0};
  while (!r) {
    // Only the steps are refilled before each call. The visits are left alone so that they add up
    // over the whole build.
    a.steps = 1;
    r = b.step(a);
    ++calls;
  }
  EXPECT_EQ(r->records.size(), 1001u);
  // Three batches cover 768 records, and the remaining 233 need a fourth call.
  EXPECT_EQ(calls, 4);  // 1 + 1000 records in batches of 256
  EXPECT_EQ(a.visits, 4u);
  // The build kept both roots alive; dropping it gives its references back.
  EXPECT_EQ(fragment_references(*store, root), 2u);
}

}  // namespace
}  // namespace telso
