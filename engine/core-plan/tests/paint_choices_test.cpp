// A painted binding's variant chosen in a turn, kept in the node's Choices
// by the commit, and read back by paint evaluation.
#include <gtest/gtest.h>

#include "engine/core-plan/paint/collect_paint.h"
#include "engine/core-plan/paint/evaluate_paint.h"
#include "engine/core-plan/tests/paint_fixture.h"
#include "engine/core/journal/node_choices.h"
#include "engine/core/journal/tests/commit_harness.h"

namespace telso {
namespace {

using namespace commit_testing;

// Uses real turns instead of a hand-filled choice map. One turn creates the node, and each later
// turn chooses a variant by value; only after it commits does node_choice return the index that
// evaluate_node_paint uses to pick an operand. The node has to exist before a choice is made for
// it.
constexpr CoreId kNode{0, 1};

TEST(PaintChoices, ATurnsChoiceIsCommittedIntoTheNodesChoicesAndPainted) {
  const paint_test::CollectedOpacity collected = paint_test::collected_opacity();
  const BindingRow& binding = collected.binding;
  const auto& variants = collected.variants;
  ASSERT_TRUE(variants);
  PaintTable table;
  // Bit 0 stands for node 0, the index of kNode; it is set by hand because the entry is pushed
  // straight into the map.
  table.node_mask = 1;
  table.nodes[0].push_back({PaintEntry::Kind::Owned, binding.key, {}, variants->operands, 0, 0});

  Harness h;
  ASSERT_TRUE(h.turn([](CoreState& c) { create_node(c, kNode); }).ok());
  EXPECT_EQ(node_choice(h.core, kNode, binding.key), std::nullopt);  // no extras yet

  CoreCallContext call{h.core, {}};
  // The callback reads the live core on each call, so this one context sees both choices made in
  // the loop. It ignores the node argument, which fits because only node 0 is evaluated.
  const PaintEvaluationContext evaluation{
      [&](std::uint32_t, std::uint16_t property) { return node_choice(h.core, kNode, property); },
      call};
  for (const double value : {0.75, 0.25}) {
    // Starts as a failure, so Success proves that the turn's body ran and made the choice.
    CoreStatus chosen = CoreStatus::InvalidPlan;
    ASSERT_TRUE(h.turn([&](CoreState& c) {
                   chosen = choose_node_paint_variant(*variants, Value::number(value),
                                                      CoreCallContext{c, {}}, kNode, binding.key);
                 }).ok());
    ASSERT_EQ(chosen, CoreStatus::Success);
    EXPECT_EQ(node_choice(h.core, kNode, binding.key),
              lookup_variant(*variants, Value::number(value)));
    const auto overlay = evaluate_node_paint(table, 0, evaluation);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->opacity, static_cast<float>(value));
  }

  // A value without a variant records nothing; another generation reads none.
  const std::size_t records = h.core.demand.records.size();
  EXPECT_EQ(choose_node_paint_variant(*variants, Value::number(9), call, kNode, binding.key),
            CoreStatus::InvalidPlan);
  EXPECT_EQ(h.core.demand.records.size(), records);
  // Same index but generation 2, so a choice must not carry over to a node that reuses the slot.
  EXPECT_EQ(node_choice(h.core, CoreId{kNode.index, 2}, binding.key), std::nullopt);
  EXPECT_EQ(node_choice(h.core, CoreId{5, 1}, binding.key), std::nullopt);
}

}  // namespace
}  // namespace telso
