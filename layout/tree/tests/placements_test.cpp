/*
 * Checks how a parent's earlier child list is patched with new child fragments. The fixture lays
 * out a parent, keeps its answer, and builds a request that matches that answer in epoch, space
 * and question. A test then offers fresh fragments through Sources, names the changed positions,
 * and inspects the returned kind and list. lay_out has to run before request, which copies the
 * fragment it committed.
 */
#include "layout/tree/placements.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/skeleton/fakes/fake_tree_view.h"
#include "layout/tree/child_lists.h"
#include "layout/tree/fragment_arena.h"

namespace telso {
namespace {

using Kind = RefreshedPlacements::Kind;

// Answers come from two maps the test fills in, and a missing entry means no answer. Keys use the
// slot index alone, which is enough here because no test removes a node and reuses its slot.
class Sources final : public PlacementSources {
 public:
  std::map<std::uint32_t, KeptAnswer> kept;
  std::map<std::uint32_t, FragmentId> pending;
  std::optional<KeptAnswer> kept_answer(NodeKey node) override {
    const auto it = kept.find(node.index);
    if (it == kept.end()) return std::nullopt;
    return it->second;
  }
  std::optional<FragmentId> pending_fragment(NodeKey node) override {
    const auto it = pending.find(node.index);
    if (it == pending.end()) return std::nullopt;
    return it->second;
  }
};

class PlacementsTest : public ::testing::Test {
 protected:
  // The epoch and question are shared by the kept answer and the request, so they agree unless a
  // test changes one.
  static constexpr Epoch kEpoch = 9;
  static constexpr std::array<std::uint32_t, 2> kQuestion = {1, 0};

  PlacementsTest() {
    const Space s = default_space();
    space = intern_space_retaining(*store, s, hash_space(s));
    parent = tree.add(std::nullopt);
  }

  // Each call commits a new fragment, so the same child can have its laid-out fragment and a later
  // one side by side.
  FragmentId fragment_for(NodeKey node) {
    Fragment f;
    f.space = space;
    f.node = node;
    return commit_fragment(*store, std::move(f));
  }

  // A parent laid out with `n` children, the answer kept for it.
  void lay_out(std::uint32_t n) {
    ChildList list;
    for (std::uint32_t i = 0; i < n; ++i) {
      const NodeKey child = tree.add(parent);
      children.push_back(child);
      // The entry's second number is the child's position, so a patched entry can be seen to keep
      // its place and change only its fragment.
      child_list_append(list, store, {0, static_cast<std::int32_t>(i), fragment_for(child)});
    }
    Fragment f;
    f.space = space;
    f.node = parent;
    f.changed_turn = kEpoch;
    f.children = std::move(list);
    previous = commit_fragment(*store, std::move(f));
    sources.kept[parent.index] = {previous, kQuestion, kEpoch};
  }

  PlacementRefresh request(std::set<std::uint32_t> changed) {
    PlacementRefresh r;
    r.node = parent;
    r.previous = previous;
    r.epoch = kEpoch;
    r.space = space;
    r.question = kQuestion;
    // The set is ordered, so its first element is the lowest changed position. It has to be read
    // before the set is moved into the request below.
    r.start = changed.empty() ? 0 : *changed.begin();
    r.end = 100000;
    r.changed = std::move(changed);
    return r;
  }

  std::shared_ptr<PageStore> store = PageStore::create();
  fakes::FakeTreeView tree;
  Sources sources;
  SpaceId space = 0;
  NodeKey parent;
  std::vector<NodeKey> children;
  FragmentId previous = 0;
};

// Child 1 gets its fragment from the pending source and child 35 from a kept answer to the same
// question. Child 2 is also listed as changed, but its kept answer is for question {2, 0} and must
// not be used.
TEST_F(PlacementsTest, ChangedChildrenGetTheirNewFragments) {
  lay_out(40);
  const FragmentId fresh1 = fragment_for(children[1]);
  const FragmentId fresh35 = fragment_for(children[35]);
  sources.pending[children[1].index] = fresh1;
  sources.kept[children[35].index] = {fresh35, kQuestion, kEpoch};
  const FragmentId stale = fragment_for(children[2]);
  sources.kept[children[2].index] = {stale, {2, 0}, kEpoch};  // another question

  const ChildEntry before = fragment_child_list(*store, previous).at(1);
  auto r = request({1, 2, 35});
  const RefreshedPlacements out = refresh_child_placements(store, tree, sources, r);
  ASSERT_EQ(out.kind, Kind::Done);
  ASSERT_EQ(out.list.size(), 40u);
  EXPECT_EQ(out.list.at(1), (ChildEntry{0, 1, fresh1}));
  EXPECT_EQ(out.list.at(35), (ChildEntry{0, 35, fresh35}));
  EXPECT_NE(out.list.at(2).fragment, stale);
  // One reference belongs to the fragment_for call, the other to the patched list.
  EXPECT_EQ(fragment_references(*store, fresh1), 2u);
  // The previous fragment's own list is untouched.
  EXPECT_EQ(fragment_child_list(*store, previous).at(1), before);
}

TEST_F(PlacementsTest, ABudgetOfTwoHundredFiftySixUnitsPerCall) {
  lay_out(300);
  std::set<std::uint32_t> all;
  for (std::uint32_t i = 0; i < 300; ++i) {
    all.insert(i);
    sources.pending[children[i].index] = fragment_for(children[i]);
  }
  auto r = request(all);
  // Ten chunks cost 5 on entry and 1 for each further position: 340 units.
  RefreshedPlacements out = refresh_child_placements(store, tree, sources, r);
  ASSERT_EQ(out.kind, Kind::Pending);
  ASSERT_NE(r.placements, nullptr);
  // 5 + 31 for each of the first seven chunks is 252; the eighth chunk's
  // first position costs 5 more than is left.
  EXPECT_EQ(r.placements->cursor, 224u);
  // The same request has to be passed again, since it carries the cursor. From position 224, three
  // chunks and 76 positions remain, costing 3 * 5 + 73 = 88 units, which fits in one call.
  out = refresh_child_placements(store, tree, sources, r);
  ASSERT_EQ(out.kind, Kind::Done);
  for (std::uint32_t i = 0; i < 300; ++i) {
    EXPECT_EQ(out.list.at(i).fragment, sources.pending[children[i].index]) << i;
  }
}

// Each request departs from the kept answer or the tree in one respect. The swap comes last
// because it alters the tree the other requests use.
TEST_F(PlacementsTest, WhatCannotBePatchedAnswersNone) {
  lay_out(6);
  auto rebuild = request({1});
  rebuild.rebuild = true;
  EXPECT_EQ(refresh_child_placements(store, tree, sources, rebuild).kind, Kind::None);
  auto no_start = request({1});
  no_start.start.reset();
  EXPECT_EQ(refresh_child_placements(store, tree, sources, no_start).kind, Kind::None);
  auto other_epoch = request({1});
  other_epoch.epoch = kEpoch + 1;
  EXPECT_EQ(refresh_child_placements(store, tree, sources, other_epoch).kind, Kind::None);
  auto other_space = request({1});
  other_space.space = space + 1;
  EXPECT_EQ(refresh_child_placements(store, tree, sources, other_space).kind, Kind::None);
  // Children that moved: the entry's fragment is not the current child's.
  std::swap(tree.node(parent).children[1], tree.node(parent).children[2]);
  // Position 1 now names the former child 2, while entry 1 of the previous list still holds the
  // former child 1's fragment.
  auto moved = request({1});
  EXPECT_EQ(refresh_child_placements(store, tree, sources, moved).kind, Kind::None);
}

// The tree has eleven children but the previous list ten, so only entries 0 to 2 are returned.
// Child 3 stays out even though a pending fragment exists for it.
TEST_F(PlacementsTest, AChangedChildCountKeepsThePrefixBeforeTheStart) {
  lay_out(10);
  tree.add(parent);  // an eleventh child
  auto r = request({3});
  r.start = 3;
  sources.pending[children[3].index] = fragment_for(children[3]);
  const RefreshedPlacements out = refresh_child_placements(store, tree, sources, r);
  ASSERT_EQ(out.kind, Kind::Done);
  EXPECT_EQ(out.list.size(), 3u);  // the solver places the rest
  EXPECT_TRUE(out.list.holding());
}

}  // namespace
}  // namespace telso
