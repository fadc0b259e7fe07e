// The plan-wide paint of style bindings.
#include "engine/core-regions/paint_plan.h"

#include <gtest/gtest.h>

#include "plan/assembler.h"
#include "plan/decode.h"
#include "plan/testing/plan_builder.h"

namespace telso {
namespace {

using Op = Opcode;

// Tests build plans as bytes and decode them, so the painter sees rows as the decoder delivers
// them.
Plan decoded(const testing::PlanBuilder& b) {
  auto plan = decode_plan(b.bytes());
  if (!plan.ok()) ADD_FAILURE() << to_string(plan.error());
  return std::move(plan).value();
}

// Paints a text by its length and a number by itself; remembers what it saw.
struct Resolver {
  std::vector<std::string> seen;
  PaintResolver get() {
    // The returned function captures this, so the Resolver must outlive each use of it. The
    // argument it computes tells values apart: the text "abcd" gives 4, the number 3 gives 3.
    return [this](std::uint32_t, const Value& v) -> std::optional<ComputedValue> {
      ComputedValue c;
      c.kind = ComputedValue::Kind::Flagged;
      if (v.is_text()) {
        seen.emplace_back(v.as_text());
        c.argument = v.as_text().size();
      } else {
        c.argument = static_cast<std::uint64_t>(v.as_number());
      }
      return c;
    };
  }
};

// Collects one operation per computed binding, carrying the binding row.
const PaintCollector kCollect = [](std::uint32_t binding,
                                   const PaintResolver&) -> std::optional<PaintCollection> {
  // The resolver is ignored. The first word is the binding's row, and the side map gets exactly
  // one entry so that a test can see it arrive in the finished table.
  PaintCollection c;
  PaintOperand op;
  op.words = {binding, 0};
  c.operations = {op};
  auto side = std::make_shared<PaintVariants>();
  side->by_number.emplace(0, 0);
  c.side_map = side;
  return c;
};

TEST(PaintPlan, NothingPaintedIsTheEmptyMarker) {
  testing::PlanBuilder b;
  b.node({0,
          std::nullopt,
          std::nullopt,
          0,
          b.bindings({{0, 0, b.text_body("x"), false}}),
          {0, 0},
          std::nullopt});
  Resolver r;
  const PaintPlan plan = paint_plan_entry(decoded(b), r.get(), nullptr, 0, kCollect);
  // The node does have a binding, but with 0 in its first field where the painting tests use 1, so
  // it leaves no entry and the flag is 2.
  EXPECT_EQ(plan.flag, 2);
  EXPECT_TRUE(paint_table_of(plan).nodes.empty());
  EXPECT_TRUE(plan.nodes.empty());
}

TEST(PaintPlan, LaterBindingsOfOneKeyWinAndNodeBitsWrap) {
  testing::PlanBuilder b;
  b.node({0,
          std::nullopt,
          std::nullopt,
          0,
          b.bindings({{1, 10, b.text_body("ab"), false}, {1, 10, b.text_body("abcd"), false}}),
          {0, 0},
          std::nullopt});
  // Nodes 1 to 69 have no bindings; they only push the next painted node to index 70, past the 64
  // bits of the node mask.
  for (std::uint32_t n = 1; n < 70; ++n)
    b.node({1, 0u, std::nullopt, n, {0, 0}, {0, 0}, std::nullopt});
  b.node({1,
          0u,
          std::nullopt,
          70,
          b.bindings({{1, 145, b.constant_body(3), false}}),
          {0, 0},
          std::nullopt});
  Resolver r;
  const PaintPlan plan = paint_plan_entry(decoded(b), r.get(), nullptr, 0, kCollect);
  EXPECT_EQ(plan.flag, 1);  // key 145 is the accent colour
  // Of the 71 nodes just the two with bindings get an entry, and node 0 has one entry although two
  // bindings name key 10.
  ASSERT_EQ(plan.nodes.size(), 2u);
  ASSERT_EQ(plan.nodes.at(0).size(), 1u);
  // The resolver turns "ab" into 2 and "abcd" into 4, so 4 shows that the second binding replaced
  // the first.
  EXPECT_EQ(plan.nodes.at(0)[0].operand.words[0], 4u);
  EXPECT_EQ(plan.nodes.at(70)[0].operand.words[0], 3u);
  // Node 70 sets bit 70 - 64 = 6. A set bit can therefore stand for several nodes, and the map of
  // nodes has to settle which one is painted.
  EXPECT_EQ(plan.node_bits, (1ull << 0) | (1ull << 6));
}

TEST(PaintPlan, ComputedBindingsAreSharedWhenTemplatesRepeat) {
  for (bool with_region : {false, true}) {
    SCOPED_TRACE(with_region);
    testing::PlanBuilder b;
    // Reading a slot gives no constant to resolve, so this binding goes through the collector
    // instead.
    const CodeRange computed = b.body(Assembler().emit(Op::LoadSlot, {Operand::idx(0)}).ret());
    b.tables.types.push_back({0, std::nullopt, {0, 0}, b.text("Number")});
    SlotRow slot{};
    slot.name = b.text("s");
    slot.init = b.constant_body(0);
    b.tables.slots.push_back(slot);
    b.node({0,
            std::nullopt,
            std::nullopt,
            0,
            b.bindings({{1, 20, computed, false}}),
            {0, 0},
            std::nullopt});
    if (with_region) {
      b.tables.arms.push_back({0});
      // The list is empty and its key body yields unit: the mere presence of the region is the
      // difference between the two passes.
      b.tables.regions.push_back({2,
                                  0u,
                                  std::nullopt,
                                  0,
                                  b.body(Assembler().emit(Op::List, {Operand::u32(0)}).ret()),
                                  b.body(Assembler().emit(Op::Unit).ret()),
                                  {0, 1}});
    }
    Resolver r;
    const PaintPlan plan = paint_plan_entry(decoded(b), r.get(), nullptr, 0, kCollect);
    ASSERT_EQ(plan.nodes.at(0).size(), 1u);
    const NodePaintEntry& entry = plan.nodes.at(0)[0];
    if (!with_region) {
      // Without a region the entry carries its operations itself and the plan has no shared part.
      EXPECT_EQ(entry.kind, NodePaintEntry::Kind::Own);
      EXPECT_EQ(entry.operations.size(), 1u);
      EXPECT_FALSE(plan.shared.has_value());
      continue;
    }
    EXPECT_EQ(entry.kind, NodePaintEntry::Kind::Shared);
    // The entry holds a half-open range, 0 up to 1, into the shared operations, which is why
    // exactly one operation is expected there.
    EXPECT_EQ(entry.first, 0u);
    EXPECT_EQ(entry.end, 1u);
    ASSERT_TRUE(plan.shared.has_value());
    EXPECT_EQ(plan.shared->operations.size(), 1u);
    EXPECT_EQ(plan.shared->collections.count({0, 20}), 1u);

    // Evaluation's table keeps the positions and the side map.
    const PaintTable table = paint_table_of(plan);
    EXPECT_EQ(table.node_mask, 1u);
    ASSERT_EQ(table.nodes.at(0).size(), 1u);
    EXPECT_EQ(table.nodes.at(0)[0].kind, PaintEntry::Kind::Shared);
    EXPECT_EQ(table.nodes.at(0)[0].property, 20u);
    EXPECT_EQ(table.nodes.at(0)[0].end, 1u);
    EXPECT_EQ(table.shared_operands.size(), 1u);
    // The one entry is the 0 to 0 pair that kCollect put into its side map.
    EXPECT_EQ(table.shared_variants.at({0, 20}).by_number.size(), 1u);
  }
}

TEST(PaintPlan, ThemeRolesAndTheLiteralResolver) {
  testing::PlanBuilder b;
  // A text equal to the role name "brand" is replaced by this colour before any resolver is asked.
  b.tables.theme.push_back({b.text("brand"), b.text(""), b.text("#336699"), 0, {0, 0}});
  b.node({0,
          std::nullopt,
          std::nullopt,
          0,
          b.bindings({{1, 10, b.text_body("brand"), false}, {1, 11, b.text_body("plain"), false}}),
          {0, 0},
          std::nullopt});
  const Plan plan = decoded(b);
  int literal_asks = 0;
  const LiteralPaintResolver literal = [&](std::uint32_t, const Value&,
                                           std::uint8_t) -> std::optional<ComputedValue> {
    ++literal_asks;
    return std::nullopt;  // falls back to the resolver
  };
  Resolver r;
  paint_plan_entry(plan, r.get(), &literal, 0, kCollect);
  // "plain" names no role and arrives unchanged. The list is compared before the second run, which
  // would append to it.
  EXPECT_EQ(r.seen, (std::vector<std::string>{"#336699", "plain"}));
  // The literal resolver is asked first for both bindings, and its empty answer hands each of them
  // to the plain resolver.
  EXPECT_EQ(literal_asks, 2);
  paint_plan_entry(plan, r.get(), &literal, 255, kCollect);
  EXPECT_EQ(literal_asks, 2);  // the host byte 255 asks only the resolver
}

}  // namespace
}  // namespace telso
