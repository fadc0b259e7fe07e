/*
 * Checks the tree structure that mounting, moving and removing nodes leaves behind. The order of
 * children is held twice, in the sibling links and in a children list, and children_of fails if
 * the two disagree. Mounts and ordinary removals update both, but move_node_before changes the
 * links alone, so the tests repeat each effective move on the list before comparing. The last test
 * runs random steps against a plain model and then rolls half of them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "engine/core/store/tests/store_fixture.h"

namespace telso {
namespace {

// Turns optional ids into the flag and id pairs that create_mounted_node takes. An absent id
// becomes a default CoreId under a false flag. The result is returned unopened, so callers can
// check refusals as well as ids.
support::Result<CoreId, CoreStatus> mount(CoreCallContext& ctx, std::optional<CoreId> parent,
                                          std::uint32_t kind = 0,
                                          std::optional<CoreId> anchor = {}) {
  return create_mounted_node(ctx, "t", {parent.has_value(), parent.value_or(CoreId{})}, kind, 0, 0,
                             nullptr, {anchor.has_value(), anchor.value_or(CoreId{})});
}

// The children of `parent` by its sibling links, checked against the
// backward links and the children list.
std::vector<CoreId> children_of(const CoreStoreParts& s, CoreId parent) {
  std::vector<CoreId> forward;
  // The parent must be live, since its record is used without a check.
  const NodeRecord* p = live_node(s, parent);
  for (NodeLink l = p->first_child; l.present; l = live_node(s, l.id)->next) {
    EXPECT_EQ(live_node(s, l.id)->parent, parent);
    forward.push_back(l.id);
  }
  std::vector<CoreId> backward;
  for (NodeLink l = p->last_child; l.present; l = live_node(s, l.id)->previous) {
    backward.push_back(l.id);
  }
  // The backward walk starts at the last child, so it has to be turned round before it can be
  // compared.
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward, backward);
  std::vector<CoreId> listed;
  // A parent may have no list at all. That counts as an empty one, and the links must then be
  // empty too.
  if (const OrderTree* list = child_list(s, parent)) {
    OrderTreeIterator it(*list);
    while (auto c = order_tree_next(it)) listed.push_back(*c);
  }
  EXPECT_EQ(forward, listed);
  return forward;
}

TEST(NodeMount, ParentKindsDecideWhatTheyTake) {
  StoreFixture f;
  auto ctx = f.context();
  const CoreId leaf = *mount(ctx, {}, 2);
  EXPECT_EQ(mount(ctx, leaf, 0).error(), CoreStatus::TypeMismatch);
  // The refused mount leaves its status in the first context, so the text parent is tried in a
  // store and context of its own.
  StoreFixture g;
  auto gtx = g.context();
  const CoreId text = *mount(gtx, {}, 1);
  // A text node takes a child of kind 4 but not one of kind 3.
  EXPECT_TRUE(mount(gtx, text, 4).ok());
  EXPECT_EQ(mount(gtx, text, 3).error(), CoreStatus::TypeMismatch);
}

TEST(NodeMount, AnchoredChildGoesBeforeItsAnchor) {
  StoreFixture f;
  auto ctx = f.context();
  const CoreId root = *mount(ctx, {});
  const CoreId a = *mount(ctx, root);
  const CoreId b = *mount(ctx, root);
  // The mounts of a and b logged splices of their own. Clearing them leaves just the one for c.
  f.store().splice_groups.clear();
  const CoreId c = *mount(ctx, root, 0, b);
  EXPECT_EQ(children_of(f.store(), root), (std::vector<CoreId>{a, c, b}));
  ASSERT_EQ(f.store().splice_groups.size(), 1u);
  EXPECT_EQ(f.store().splice_groups[0].parent, root);
  // A splice range holds the inserted ids, the position and the number removed. Here c goes in at
  // 1 and nothing comes out, turning a, b into a, c, b.
  EXPECT_EQ(f.store().splice_groups[0].splices, (std::vector<KeyedSplice>{SpliceRange{{c}, 1, 0}}));
  const CoreId d = *mount(ctx, root, 0, root);  // the parent as anchor appends
  EXPECT_EQ(children_of(f.store(), root), (std::vector<CoreId>{a, c, b, d}));
}

TEST(NodeMount, RemovalLogsItsSplicesUnlessTheCallerDetachedIt) {
  StoreFixture f;
  auto ctx = f.context();
  const CoreId root = *mount(ctx, {});
  const CoreId a = *mount(ctx, root);
  const CoreId b = *mount(ctx, root);
  const CoreId grandchild = *mount(ctx, b);
  f.store().splice_groups.clear();
  ASSERT_EQ(remove_node_state(f.store(), b, {}), CoreStatus::Success);
  EXPECT_EQ(live_node(f.store(), b), nullptr);
  EXPECT_EQ(children_of(f.store(), root), (std::vector<CoreId>{a}));
  ASSERT_EQ(f.store().splice_groups.size(), 2u);
  // The first group belongs to the old parent. It names b as detached from position 1, then takes
  // one child out at position 1.
  EXPECT_EQ(f.store().splice_groups[0].splices,
            (std::vector<KeyedSplice>{SpliceDetached{b, 1}, SpliceRange{{}, 1, 1}}));
  EXPECT_EQ(f.store().splice_groups[1].parent, b);
  // The second group belongs to the removed node and empties its own list of one child.
  EXPECT_EQ(f.store().splice_groups[1].splices, (std::vector<KeyedSplice>{SpliceRange{{}, 0, 1}}));
  const NodeRecord* g = live_node(f.store(), grandchild);
  ASSERT_NE(g, nullptr);  // left live, detached and without a parent
  EXPECT_EQ(g->attachment, NodeAttachment::None);
  // Stale sibling links would let a walk from the orphan reach nodes it no longer belongs with.
  EXPECT_FALSE(g->previous.present || g->next.present);

  f.store().splice_groups.clear();
  OrderTree& list = directory_order_tree(f.store().child_lists, root.index, root.generation);
  // The caller takes a out of the list first, and {true, root} then tells the removal so. No
  // splice is logged, but the sibling links are still repaired, as the missing first child shows.
  ASSERT_TRUE(order_tree_remove(list, a).ok());
  ASSERT_EQ(remove_node_state(f.store(), a, {true, root}), CoreStatus::Success);
  EXPECT_TRUE(f.store().splice_groups.empty());
  EXPECT_FALSE(live_node(f.store(), root)->first_child.present);
}

TEST(NodeMount, MoveBeforeRefusals) {
  StoreFixture f;
  auto ctx = f.context();
  const CoreId root = *mount(ctx, {});
  const CoreId other = *mount(ctx, {});
  const CoreId a = *mount(ctx, root);
  const CoreId b = *mount(ctx, root);
  const CoreId stranger = *mount(ctx, other);
  // An anchor must be another child of the same parent. The node itself and a child of another
  // parent give StaleBase, while an id of the wrong generation gives StaleSlot. These calls take
  // the store and not a context, so one refusal does not carry over to the next.
  EXPECT_EQ(move_node_before(f.store(), a, root, {true, a}), CoreStatus::StaleBase);
  EXPECT_EQ(move_node_before(f.store(), a, root, {true, stranger}), CoreStatus::StaleBase);
  EXPECT_EQ(move_node_before(f.store(), a, root, {true, {a.index, 7}}), CoreStatus::StaleSlot);
  const std::size_t journal = f.store().journal.size();
  // Node a already stands right before b, so the move succeeds without writing a journal entry.
  EXPECT_EQ(move_node_before(f.store(), a, root, {true, b}), CoreStatus::Success);  // already there
  EXPECT_EQ(f.store().journal.size(), journal);
  EXPECT_EQ(move_node_before(f.store(), a, root, {}), CoreStatus::Success);
  // The sibling links only; the caller keeps the children list.
  OrderTree& list = directory_order_tree(f.store().child_lists, root.index, root.generation);
  ASSERT_TRUE(order_tree_remove(list, a).ok());
  // With a taken out the list is just b, so the end is position 1.
  ASSERT_TRUE(order_tree_insert(list, 1, a, 1).ok());
  EXPECT_EQ(children_of(f.store(), root), (std::vector<CoreId>{b, a}));
}

// Mounts, moves and removals at random against a list per parent; a mark
// taken halfway is rolled back and the first half's state must come back.
TEST(NodeMount, RandomMountsMovesAndRemovalsMatchAModel) {
  // The fixed seed gives the same steps on each run, so a failing step can be reproduced.
  std::mt19937 random(2929);
  for (int round = 0; round < 20; ++round) {
    StoreFixture f;
    auto ctx = f.context();
    std::map<std::uint64_t, std::vector<CoreId>> model;
    std::vector<CoreId> live;
    const CoreId root = *mount(ctx, {});
    // Indexing creates an empty entry, so a node without children has something to compare with.
    model[root.identity_key()];
    live.push_back(root);
    std::map<std::uint64_t, std::vector<CoreId>> halfway_model;
    std::vector<CoreId> halfway_live;
    StoreMark mark;
    for (int step = 0; step < 200; ++step) {
      // The mark and the copies are taken before this step acts, so they describe the state after
      // steps 0 to 99.
      if (step == 100) {
        halfway_model = model;
        halfway_live = live;
        mark = store_mark(f.store());
      }
      const CoreId parent = live[random() % live.size()];
      // This reference stays good when new nodes are added to the model below, because inserting
      // into a std::map does not move its elements.
      auto& kids = model[parent.identity_key()];
      // Half of the draws mount, a quarter move and a quarter remove. A parent without children
      // has nothing to move or remove, so it gets a mount.
      const int action = static_cast<int>(random() % 4);
      if (action <= 1 || kids.empty()) {
        std::optional<CoreId> anchor;
        std::size_t at = kids.size();
        if (!kids.empty() && random() % 2) {
          // Mounting before kids[at] puts the new node at index at, so one number serves both the
          // store and the model.
          at = random() % kids.size();
          anchor = kids[at];
        }
        auto node = mount(ctx, parent, 0, anchor);
        ASSERT_TRUE(node.ok());
        kids.insert(kids.begin() + static_cast<long>(at), *node);
        model[node->identity_key()];
        live.push_back(*node);
      } else if (action == 2) {
        const std::size_t from = random() % kids.size();
        const CoreId child = kids[from];
        const std::size_t to = random() % (kids.size() + 1);
        const std::optional<CoreId> anchor =
            to < kids.size() && kids[to] != child ? std::optional(kids[to]) : std::nullopt;
        // A node as its own anchor would be refused with StaleBase, so such a draw is skipped.
        // Nothing changed, so the comparison can be skipped as well.
        if (to < kids.size() && kids[to] == child) continue;
        ASSERT_EQ(move_node_before(f.store(), child, parent,
                                   {anchor.has_value(), anchor.value_or(CoreId{})}),
                  CoreStatus::Success);
        OrderTree& list =
            directory_order_tree(f.store().child_lists, parent.index, parent.generation);
        ASSERT_TRUE(order_tree_remove(list, child).ok());
        kids.erase(kids.begin() + static_cast<long>(from));
        // The anchor is looked up after the erase because positions have shifted. Moving a before
        // c in a, b, c leaves b, c, so c is now at 1 and the result is b, a, c.
        const auto place = anchor ? std::find(kids.begin(), kids.end(), *anchor) : kids.end();
        ASSERT_TRUE(
            order_tree_insert(list, static_cast<std::uint32_t>(place - kids.begin()), child, 1)
                .ok());
        kids.insert(place, child);
      } else {
        const CoreId child = kids[random() % kids.size()];
        ASSERT_EQ(remove_node_state(f.store(), child, {}), CoreStatus::Success);
        kids.erase(std::find(kids.begin(), kids.end(), child));
        // Direct children are dropped because they have lost their parent. Deeper descendants stay
        // in the live list, so they keep being changed and compared.
        for (const CoreId orphan : model[child.identity_key()]) {
          // Detached children are no longer reachable from the tree.
          live.erase(std::remove(live.begin(), live.end(), orphan), live.end());
        }
        model.erase(child.identity_key());
        live.erase(std::remove(live.begin(), live.end(), child), live.end());
      }
      for (const CoreId node : live) {
        ASSERT_EQ(children_of(f.store(), node), model[node.identity_key()]) << "step " << step;
      }
    }
    store_roll_back(f.store(), mark);
    // Nodes removed after the mark must be live again here, since children_of reads their records.
    // Nodes mounted after it are not in this list.
    for (const CoreId node : halfway_live) {
      ASSERT_EQ(children_of(f.store(), node), halfway_model[node.identity_key()]) << round;
    }
  }
}

}  // namespace
}  // namespace telso
