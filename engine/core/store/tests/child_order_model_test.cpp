// Turns of random mounts (last or before a sibling), moves and removals,
// failed at random, with every node's sibling links and its children list
// compared against a plain model after every step and after every roll-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "engine/core/store/tests/store_fixture.h"

namespace telso {
namespace {

// Ordering by identity key also fixes the order in which the test walks its nodes, so a given seed
// picks the same ones.
struct IdLess {
  bool operator()(CoreId a, CoreId b) const { return a.identity_key() < b.identity_key(); }
};
// Each live node's children in order.
using OrderModel = std::map<CoreId, std::vector<CoreId>, IdLess>;

// Follows first_child and then the next links, without using the children list, so that the two
// can be checked against each other. `node` must be live.
std::vector<CoreId> sibling_order(const CoreStoreParts& store, CoreId node) {
  std::vector<CoreId> out;
  for (NodeLink c = live_node(store, node)->first_child; c.present;
       c = live_node(store, c.id)->next) {
    out.push_back(c.id);
  }
  return out;
}

std::vector<CoreId> list_order(const CoreStoreParts& store, CoreId node) {
  std::vector<CoreId> out;
  OrderTreeIterator it = node_children_iterator(store, node);
  while (const std::optional<CoreId> c = it.next()) out.push_back(*c);
  return out;
}

// A failed ASSERT leaves only this function, before the null node would be read; callers therefore
// wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void expect_orders(const CoreStoreParts& store, const OrderModel& model) {
  for (const auto& [node, children] : model) {
    SCOPED_TRACE(node.index);
    ASSERT_NE(live_node(store, node), nullptr);
    EXPECT_EQ(sibling_order(store, node), children);
    EXPECT_EQ(list_order(store, node), children);
  }
}

// Answers nothing for the root and for nodes whose parent was removed, since those stand in no
// children list.
std::optional<CoreId> parent_in(const OrderModel& model, CoreId node) {
  for (const auto& [parent, children] : model) {
    if (std::find(children.begin(), children.end(), node) != children.end()) return parent;
  }
  return std::nullopt;
}

TEST(ChildOrderModel, MountsMovesAndRemovalsKeepTheListInSiblingOrder) {
  std::mt19937 rng(5454);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    StoreFixture f;
    auto ctx = f.context();
    OrderModel model;
    const CoreId root = *create_mounted_node(ctx, "", {}, 0, 0, 0, nullptr, {});
    model[root] = {};
    for (int turn = 0; turn < 80; ++turn) {
      SCOPED_TRACE(turn);
      const StoreMark mark = store_mark(f.store());
      // The steps of a turn edit this copy, so `model` still describes the state at the mark if
      // the turn is rolled back.
      OrderModel next = model;
      const int ops = 1 + static_cast<int>(rng() % 6);
      for (int k = 0; k < ops; ++k) {
        std::vector<CoreId> live;
        for (const auto& [id, unused] : next) live.push_back(id);
        const CoreId pick = live[rng() % live.size()];
        std::vector<CoreId>& children = next[pick];
        // With three children `at` runs from 0 to 3; 0 to 2 name the sibling to go before, and 3
        // leaves the anchor absent, which means last.
        const std::size_t at = rng() % (children.size() + 1);
        const NodeSpec anchor = at < children.size() ? NodeSpec{true, children[at]} : NodeSpec{};
        switch (rng() % 4) {
          case 0:
          case 1: {  // a new child of `pick`, before a sibling or last
            if (next.size() >= 48) break;
            auto made = create_mounted_node(ctx, "", {true, pick}, 0, 0, 0, nullptr, anchor);
            ASSERT_TRUE(made.ok());
            children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), *made);
            // Adding a key to a std::map leaves references to its other values valid, so
            // `children` may be used across this insertion.
            next[*made] = {};
            break;
          }
          case 2: {  // a child of `pick` moved before a sibling or to the end
            if (children.empty()) break;
            const CoreId moved = children[rng() % children.size()];
            if (anchor.present && anchor.id == moved) break;
            ASSERT_EQ(move_node_before(f.store(), moved, pick, anchor), CoreStatus::Success);
            children.erase(std::find(children.begin(), children.end(), moved));
            // The anchor is looked up again because the erase shifts positions: moving a before c
            // in [a, b, c] leaves [b, c], with c now at 1, and gives [b, a, c].
            children.insert(anchor.present ? std::find(children.begin(), children.end(), anchor.id)
                                           : children.end(),
                            moved);
            break;
          }
          default: {  // `pick` removed; its children stay, without a parent
            // The root always stays, so `live` is not empty and the modulo that picks from it has
            // a divisor above zero.
            if (pick == root) break;
            ASSERT_EQ(remove_node_state(f.store(), pick, {}), CoreStatus::Success);
            if (const std::optional<CoreId> parent = parent_in(next, pick)) {
              std::vector<CoreId>& siblings = next[*parent];
              siblings.erase(std::find(siblings.begin(), siblings.end(), pick));
            }
            next.erase(pick);
            break;
          }
        }
        ASSERT_NO_FATAL_FAILURE(expect_orders(f.store(), next));
      }
      // About one turn in three is undone; the comparison below then runs against the untouched
      // `model`, otherwise against the edited one.
      if (rng() % 3 == 0) {
        store_roll_back(f.store(), mark);
      } else {
        model = std::move(next);
      }
      ASSERT_NO_FATAL_FAILURE(expect_orders(f.store(), model));
    }
  }
}

}  // namespace
}  // namespace telso
