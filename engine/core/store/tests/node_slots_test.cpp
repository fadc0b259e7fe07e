/*
 * Checks that a node's slot values can be written and read back, that an equal write leaves the
 * journal alone, and that rolling back to a store mark restores the earlier values. It ends with
 * an id of the wrong generation, whose refusal then sticks to the call context.
 */
#include "engine/core/store/node_slots.h"

#include <gtest/gtest.h>

#include "engine/core/store/tests/store_fixture.h"

namespace telso {
namespace {

// The four-iterator std::equal compares lengths too, so lists of different sizes are unequal.
bool same(const std::vector<Value>& a, const std::vector<Value>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), value_equals_or_false);
}

TEST(NodeSlots, WrittenReadAndTakenBackWithTheTurn) {
  StoreFixture t;
  auto ctx = t.context();
  const CoreId node = *create_mounted_node(ctx, "", {}, 0, 0, 0, nullptr, {});
  ASSERT_TRUE(node_slot_values(t.store(), node).ok());
  EXPECT_TRUE(node_slot_values(t.store(), node).value().empty());

  const std::vector<Value> first = {Value::text("a"), Value::number(3)};
  ASSERT_EQ(write_node_slots(ctx, node, first), CoreStatus::Success);
  EXPECT_TRUE(same(node_slot_values(t.store(), node).value(), first));

  const StoreMark mark = store_mark(t.store());
  const std::size_t journalled = t.store().journal.size();
  ASSERT_EQ(write_node_slots(ctx, node, first), CoreStatus::Success);
  EXPECT_EQ(t.store().journal.size(), journalled) << "an equal write changes nothing";
  ASSERT_EQ(write_node_slots(ctx, node, {Value::text("a"), Value::number(4)}), CoreStatus::Success);
  store_roll_back(t.store(), mark);
  EXPECT_TRUE(same(node_slot_values(t.store(), node).value(), first));

  // Kept to the end: the refused write leaves its status in ctx, after which even the valid node
  // is answered StaleSlot.
  const CoreId stale{node.index, node.generation + 1};
  EXPECT_EQ(node_slot_values(t.store(), stale).error(), CoreStatus::StaleSlot);
  EXPECT_EQ(write_node_slots(ctx, stale, first), CoreStatus::StaleSlot);
  EXPECT_EQ(write_node_slots(ctx, node, first), CoreStatus::StaleSlot) << "the status is sticky";
}

}  // namespace
}  // namespace telso
