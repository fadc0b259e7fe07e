// Paint evaluation: collected variants evaluated into overlays as a node's
// choices change.
#include "engine/core-plan/paint/evaluate_paint.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/core-plan/paint/paint_setters.h"
#include "engine/core-plan/paint_operands.h"
#include "engine/core-plan/tests/paint_fixture.h"
#include "engine/core/core_state.h"

namespace telso {
namespace {

using paint_test::bits;
using paint_test::Op;
using paint_test::PaintPlanBuilder;

// Builds small paint tables by hand and checks the overlay that evaluate_node_paint returns for
// one node. Choices holds the recorded variant choices: context() wraps its map in a lookup
// callback that answers nullopt for a pair never set. The helpers make operands and append entries
// under a node. Tests change chosen between evaluations of one unchanged table, so a different
// overlay can only come from the choices.
struct Choices {
  std::map<std::pair<std::uint32_t, std::uint16_t>, std::uint32_t> chosen;
  CoreState core;
  CoreCallContext call{core, {}};
  // The callback captures this and reads the map on every call, so a context must not outlive its
  // Choices, and a choice written later is still seen.
  PaintEvaluationContext context() {
    return {[this](std::uint32_t node, std::uint16_t property) -> std::optional<std::uint32_t> {
              auto at = chosen.find({node, property});
              if (at == chosen.end()) return std::nullopt;
              return at->second;
            },
            call};
  }
};

// Setters that read a single word leave b at its default of 0.
PaintOperand setter(PaintSetter f, std::uint64_t a, std::uint64_t b = 0) {
  PaintOperand op;
  op.kind = PaintOperandKind::Setter;
  op.setter = f;
  op.words = {a, b};
  return op;
}

// The float travels as its bit pattern in the first operand word, not as a converted integer.
PaintOperand opacity(float f) {
  return setter(paint_setters::opacity, bits(f));
}

// Keeps the mask in step with the map: node 70 sets bit 70 % 64 = 6. Entries stay in call order,
// so callers add them in property order. The 64-bit one keeps shifts up to 63 defined.
void add(PaintTable& table, std::uint32_t node, PaintEntry entry) {
  table.node_mask |= std::uint64_t{1} << (node % 64);
  table.nodes[node].push_back(std::move(entry));
}

TEST(EvaluatePaint, CollectedVariantsFollowTheNodesChoices) {
  const paint_test::CollectedOpacity collected = paint_test::collected_opacity();
  const BindingRow& binding = collected.binding;
  const auto& variants = collected.variants;
  ASSERT_TRUE(variants);
  PaintTable table;
  add(table, 3, {PaintEntry::Kind::Owned, binding.key, {}, variants->operands, 0, 0});
  Choices choices;
  // No choice recorded yet: the entry is skipped.
  auto overlay = evaluate_node_paint(table, 3, choices.context());
  ASSERT_TRUE(overlay);
  EXPECT_FALSE(overlay->opacity);
  for (double value : {0.75, 0.25}) {
    // The result is dereferenced unchecked, which holds because the fixture's slot takes exactly
    // these two values, 0.25 at the start and 0.75 from its handler.
    choices.chosen[{3, binding.key}] = *lookup_variant(*variants, Value::number(value));
    overlay = evaluate_node_paint(table, 3, choices.context());
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->opacity, static_cast<float>(value));
  }
}

TEST(EvaluatePaint, NodesOutsideTheMapHaveNoOverlay) {
  PaintTable table;
  add(table, 70, {PaintEntry::Kind::Constant, 48, opacity(0.5), {}, 0, 0});
  EXPECT_EQ(table.node_mask, std::uint64_t{1} << 6);
  Choices choices;
  EXPECT_TRUE(evaluate_node_paint(table, 70, choices.context()));
  // Node 6 passes the mask because of node 70 but has no entries in the map, so a set bit alone
  // must not yield an overlay. Node 7 has its bit clear.
  EXPECT_FALSE(evaluate_node_paint(table, 6, choices.context()));  // shares bit 6
  EXPECT_FALSE(evaluate_node_paint(table, 7, choices.context()));
}

TEST(EvaluatePaint, EntriesInPropertyOrderAndTheirSkips) {
  PaintTable table;
  table.shared_operands = {opacity(0.1f), opacity(0.2f), opacity(0.3f)};
  const std::uint32_t node = 1;
  // Property order: a later entry overwrites an earlier one.
  add(table, node,
      {PaintEntry::Kind::Constant, 10, setter(paint_setters::background, 0x11), {}, 0, 0});
  add(table, node,
      {PaintEntry::Kind::Owned, 20, {}, {setter(paint_setters::background, 0x22)}, 0, 0});
  // The last two fields are a half-open range into shared_operands: 1 to 3 covers 0.2 and 0.3, and
  // choice 1 lands on index 2.
  add(table, node, {PaintEntry::Kind::Shared, 30, {}, {}, 1, 3});
  add(table, node, {PaintEntry::Kind::Shared, 40, {}, {}, 2, 5});  // past the shared operands
  Choices choices;
  choices.chosen[{node, 20}] = 0;
  choices.chosen[{node, 30}] = 1;
  choices.chosen[{node, 40}] = 0;
  auto overlay = evaluate_node_paint(table, node, choices.context());
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->background, 0x22u);
  EXPECT_EQ(overlay->opacity, 0.3f);  // shared operand 1 + 1

  choices.chosen[{node, 20}] = 1;  // equal to the operand count: skipped
  choices.chosen[{node, 30}] = 2;  // not below end - start: skipped
  overlay = evaluate_node_paint(table, node, choices.context());
  ASSERT_TRUE(overlay);
  // With entry 20 skipped, nothing overwrites the constant of entry 10, so its 0x11 shows again.
  EXPECT_EQ(overlay->background, 0x11u);
  // Entry 40 still has choice 0, and 2 + 0 is a valid index, yet no opacity appears: a range
  // ending at 5 over three operands drops the whole entry.
  EXPECT_FALSE(overlay->opacity);
}

TEST(EvaluatePaint, OperandKinds) {
  PaintTable table;
  PaintOperand clear_b;
  clear_b.kind = PaintOperandKind::ClearAnimations;
  clear_b.words = {1, 0};
  PaintOperand shared;
  shared.kind = PaintOperandKind::SharedReference;
  shared.shared = std::make_shared<int>(7);
  // A default-constructed operand sits between the others to show that the entries around it still
  // take effect.
  PaintOperand nothing;
  add(table, 0, {PaintEntry::Kind::Constant, 1, clear_b, {}, 0, 0});
  add(table, 0, {PaintEntry::Kind::Constant, 2, shared, {}, 0, 0});
  add(table, 0, {PaintEntry::Kind::Constant, 3, nothing, {}, 0, 0});
  add(table, 0,
      {PaintEntry::Kind::Constant, 4, setter(paint_setters::z_index, 0x1'00000005), {}, 0, 0});
  Choices choices;
  auto overlay = evaluate_node_paint(table, 0, choices.context());
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->animations_b.state, 2);
  EXPECT_EQ(overlay->shared_reference, shared.shared);
  // The word has bit 32 set above the 5, so the setter must take only the low 32 bits.
  EXPECT_EQ(overlay->z_index, 5);
  // A flag operand of 1 empties list B and leaves list A.
  PaintOverlay a;
  // Both lists start at state 1, so an untouched list can be told from an emptied one, which goes
  // to 2.
  a.animations_a.state = 1;
  a.animations_b.state = 1;
  apply_paint_operand(clear_b, a, choices.call);
  EXPECT_EQ(a.animations_a.state, 1);
  EXPECT_EQ(a.animations_b.state, 2);
}

}  // namespace
}  // namespace telso
