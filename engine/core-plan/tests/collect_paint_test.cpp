// Paint collection over plans whose bindings read slots written by handlers,
// and over bodies whose terminal values are known.
#include "engine/core-plan/paint/collect_paint.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "engine/core-plan/paint/paint_setters.h"
#include "engine/core-plan/tests/paint_fixture.h"
#include "engine/core/core_state.h"

namespace telso {
namespace {

using paint_test::FixedTerminals;
using paint_test::Op;
using paint_test::PaintPlanBuilder;

// The variant maps key numbers by their 64-bit pattern, so lookups are exact matches on the bits.
// This lets the tests write those keys as ordinary numbers.
std::uint64_t bits_of(double d) {
  return std::bit_cast<std::uint64_t>(d);
}

// Passes the real style computation to paint collection, so a value these tests expect to be
// refused is refused by the same rules that computed_values_test.cpp checks.
const PaintValueResolver kResolver = [](const Plan& plan, const BindingView& binding,
                                        const Value& value) {
  return compute_styles(plan, binding, value);
};

// Encodes and decodes the builder's plan first, so the plan must pass validation before anything
// is collected. The default FixedTerminals holds no values and stands for a failed terminal walk,
// so a binding painted with the defaults got its values from the slot and its writers.
std::optional<PaintVariants> collect(const PaintPlanBuilder& p, const BindingRow& binding,
                                     const TerminalValueWalk& terminals = FixedTerminals{},
                                     const PaintValueResolver& resolve = kResolver) {
  const Plan plan = paint_test::decoded(p.b);
  return collect_paint_ops(plan, binding, resolve, terminals);
}

TEST(CollectPaint, SlotWritesNumberedInBitPatternOrder) {
  PaintPlanBuilder p;
  const std::uint32_t s = p.number_slot(0);
  // Negative numbers sort after positive ones as unsigned bit patterns.
  p.handler({s}, Assembler()
                     .number(-1)
                     .emit(Op::StoreSlot, {Operand::idx(s)})
                     .number(2)
                     .emit(Op::StoreSlot, {Operand::idx(s)}));
  const BindingRow binding = p.style_binding("z_index", p.slot_read(s));
  const auto variants = collect(p, binding);
  ASSERT_TRUE(variants);
  // The slot's initial 0 counts as a value beside the two writes. As bit patterns 0 is 0x0, 2 is
  // 0x4000000000000000 and -1 is 0xBFF0000000000000, which gives the indices 0, 1 and 2 whatever
  // the order of the writes.
  const std::map<std::uint64_t, std::uint32_t> expected = {
      {bits_of(0), 0}, {bits_of(2), 1}, {bits_of(-1), 2}};
  EXPECT_EQ(variants->by_number, expected);
  ASSERT_EQ(variants->operands.size(), 3u);
  EXPECT_EQ(variants->operands[2].setter, paint_setters::z_index);
  // Bit 32 is the presence flag and the low 32 bits hold -1 in two's complement.
  EXPECT_EQ(variants->operands[2].words[0], 0x1'ffffffffull);  // present, -1
  EXPECT_FALSE(variants->none_index);
  EXPECT_EQ(lookup_variant(*variants, Value::number(-1)), 2u);
  // A number that no writer stores has no variant, and there is no fallback to a near one. None is
  // looked up through none_index, which is empty here.
  EXPECT_EQ(lookup_variant(*variants, Value::number(3)), std::nullopt);
  EXPECT_EQ(lookup_variant(*variants, Value::none()), std::nullopt);
}

TEST(CollectPaint, ChoosingAVariant) {
  // The variants are filled in by hand, without a plan, so the test covers the choice alone. The
  // callback notes each index it is given, which shows which calls got as far as recording.
  PaintVariants variants;
  variants.by_number = {{bits_of(1), 0}};
  variants.by_text = {{"wide", 1}};
  variants.operands.resize(2);
  CoreState core;
  CoreCallContext context{core, {}};
  std::vector<std::uint32_t> recorded;
  const auto record = [&](std::uint32_t index) {
    recorded.push_back(index);
    return CoreStatus::Success;
  };
  EXPECT_EQ(choose_paint_variant(variants, Value::text("wide"), context, record),
            CoreStatus::Success);
  EXPECT_EQ(choose_paint_variant(variants, Value::number(1), context, record), CoreStatus::Success);
  EXPECT_EQ(choose_paint_variant(variants, Value::number(2), context, record),
            CoreStatus::InvalidPlan);
  EXPECT_EQ(choose_paint_variant(variants, Value::none(), context, record),
            CoreStatus::InvalidPlan);  // no none variant
  // A nonzero phase word refuses the choice even for the number 1, which was accepted a moment
  // earlier.
  core.demand.phase_word = 1;
  EXPECT_EQ(choose_paint_variant(variants, Value::number(1), context, record),
            CoreStatus::InvalidPhase);
  // The text's index 1 comes first, then the number's index 0. The three refused calls left no
  // entry, so an error is returned without recording anything.
  EXPECT_EQ(recorded, (std::vector<std::uint32_t>{1, 0}));
}

TEST(CollectPaint, EqualComputedValuesShareOneOperand) {
  PaintPlanBuilder p;
  const std::uint32_t s = p.number_slot(0.5);
  // 1 and 2 both clamp to an opacity of 1.
  p.handler({s}, Assembler()
                     .number(1)
                     .emit(Op::StoreSlot, {Operand::idx(s)})
                     .number(2)
                     .emit(Op::StoreSlot, {Operand::idx(s)}));
  const auto variants = collect(p, p.style_binding("opacity", p.slot_read(s)));
  ASSERT_TRUE(variants);
  // Three values reach the binding, the initial 0.5 and the writes 1 and 2, but they need just two
  // operands. Each value keeps its own key, and the keys of 1 and 2 point at the same index.
  EXPECT_EQ(variants->operands.size(), 2u);
  EXPECT_EQ(variants->by_number.at(bits_of(1)), variants->by_number.at(bits_of(2)));
  EXPECT_NE(variants->by_number.at(bits_of(0.5)), variants->by_number.at(bits_of(1)));
}

TEST(CollectPaint, ThemeRolesAndTheirValuesSelectOneVariant) {
  PaintPlanBuilder p;
  p.theme("brand", "#0088ff");
  const std::uint32_t s = p.text_slot("brand");
  p.handler({s}, Assembler()
                     .str(p.b.text("#ff0000"))
                     .emit(Op::StoreSlot, {Operand::idx(s)})
                     .emit(Op::None)
                     .emit(Op::StoreSlot, {Operand::idx(s)}));
  const auto variants = collect(p, p.style_binding("background_color", p.slot_read(s)));
  // None resolves to nothing for a colour, so the binding is not painted.
  EXPECT_FALSE(variants);

  PaintPlanBuilder q;
  q.theme("brand", "#0088ff");
  const std::uint32_t t = q.text_slot("brand");
  // The same plan without the None write, which shows that this write alone kept the first binding
  // from being painted.
  q.handler({t}, Assembler().str(q.b.text("#ff0000")).emit(Op::StoreSlot, {Operand::idx(t)}));
  const auto painted = collect(q, q.style_binding("background_color", q.slot_read(t)));
  ASSERT_TRUE(painted);
  // The slot's own two texts take the numbers 0 and 1. The role's theme value is then a second key
  // to the role's operand, so a slot holding "#0088ff" selects the same variant as "brand": three
  // keys, two operands.
  const std::map<std::string, std::uint32_t> expected = {
      {"#ff0000", 0}, {"brand", 1}, {"#0088ff", 1}};
  EXPECT_EQ(painted->by_text, expected);
  EXPECT_EQ(painted->operands.size(), 2u);
}

TEST(CollectPaint, WhatGivesNoPaint) {
  struct Case {
    const char* name;
    void (*build)(PaintPlanBuilder&, std::uint32_t slot);
  };
  const Case cases[] = {
      {"a jump anywhere in a writer",
       [](PaintPlanBuilder& p, std::uint32_t s) {
         // The label sits directly after the jump, so both ways run the same store of 1. The
         // binding is refused for having a jump at all, whatever the jump does.
         Assembler a;
         auto skip = a.new_label();
         a.emit(Op::Bool, {Operand::u8(1)}).jump(Op::JumpIfFalse, skip);
         a.place(skip);
         a.number(1).emit(Op::StoreSlot, {Operand::idx(s)});
         p.handler({s}, std::move(a));
       }},
      {"the result of an addition",
       [](PaintPlanBuilder& p, std::uint32_t s) {
         // The sum, 3, would be a valid z-index. It is refused because the stored value comes from
         // a computation and not from a literal.
         p.handler({s}, Assembler().number(1).number(2).emit(Op::Add).emit(Op::StoreSlot,
                                                                           {Operand::idx(s)}));
       }},
      {"a Bool",
       [](PaintPlanBuilder& p, std::uint32_t s) {
         p.handler(
             {s},
             Assembler().emit(Op::Bool, {Operand::u8(1)}).emit(Op::StoreSlot, {Operand::idx(s)}));
       }},
      {"a value the resolver refuses",
       [](PaintPlanBuilder& p, std::uint32_t s) {
         // The z-index must be an integer. The slot's initial 1 resolves, but one refused value is
         // enough to drop the paint for the whole binding.
         p.handler({s}, Assembler().number(2.5).emit(Op::StoreSlot, {Operand::idx(s)}));
       }},
      {"the router slot", [](PaintPlanBuilder& p, std::uint32_t s) { p.b.router = s; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaintPlanBuilder p;
    const std::uint32_t s = p.number_slot(1);
    c.build(p, s);
    const BindingRow binding = p.style_binding("z_index", p.slot_read(s));
    if (p.b.router) {
      // The router must be of the router type; read the plan without validation.
      p.b.router.reset();
      Plan plan = paint_test::decoded(p.b);
      // Marking the slot after decoding lets collection meet a number slot that is also the router
      // slot, a pairing the decoder would have refused.
      plan.router = s;
      EXPECT_FALSE(collect_paint_ops(plan, binding, kResolver, FixedTerminals{}));
      continue;
    }
    EXPECT_FALSE(collect(p, binding));
  }
}

TEST(CollectPaint, DeriveAliasesLeadToTheSlot) {
  PaintPlanBuilder p;
  const std::uint32_t s = p.number_slot(1);
  p.handler({s}, Assembler().number(2).emit(Op::StoreSlot, {Operand::idx(s)}));
  // The binding reads outer, outer reads inner and inner reads the slot, so collection has to
  // follow two derives. The two keys are then the initial 1 and the written 2.
  const std::uint32_t inner = p.derive(p.slot_read(s));
  const std::uint32_t outer = p.derive(p.derive_read(inner));
  const auto variants = collect(p, p.style_binding("z_index", p.derive_read(outer)));
  ASSERT_TRUE(variants);
  EXPECT_EQ(variants->by_number.size(), 2u);
}

// The validator guarantees slot ids; paint collection checks them anyway so
// that no plan makes it read past the slots.
TEST(CollectPaint, ASlotIdPastTheSlotsGivesNoPaint) {
  PaintPlanBuilder p;
  const std::uint32_t s = p.number_slot(1);
  const BindingRow binding = p.style_binding("z_index", p.slot_read(s));
  PaintPlanBuilder broken = p;
  // The byte after the read's opcode is its slot id, and 99 lies far past the plan's single slot.
  // The copy takes the damage so that the intact builder can still be decoded below.
  broken.b.code[binding.expr.offset + 1] = 99;
  EXPECT_FALSE(decode_plan(broken.b.bytes()).ok());

  // Decoding the good bytes and changing the id afterwards gets the bad id past the validator, so
  // that collection's own bounds check is what answers.
  Plan plan = paint_test::decoded(p.b);
  plan.code[binding.expr.offset + 1] = 99;
  EXPECT_FALSE(collect_paint_ops(plan, binding, kResolver, FixedTerminals{}));

  // Theme rows' string ids are the validator's too.
  PaintPlanBuilder themed;
  themed.b.tables.theme.push_back(
      ThemeRow{themed.b.text("brand"), themed.b.text(""), StringId{999}, 0, RowRange{0, 0}});
  EXPECT_FALSE(decode_plan(themed.b.bytes()).ok());
}

// The general path: what the terminal-value walk answers decides.
TEST(CollectPaint, TerminalValueRules) {
  // Accepts whatever value it is given, so the outcome in the table depends on the property, the
  // terminals and the body length. The argument carries the number, so the terminals 1 and 2 give
  // different computed values.
  const PaintValueResolver flagged = [](const Plan&, const BindingView&, const Value& v) {
    ComputedValue c;
    c.kind = ComputedValue::Kind::Flagged;
    c.argument = v.is_number() ? static_cast<std::uint64_t>(v.as_number()) : 99;
    return c;
  };
  struct Case {
    std::string_view property;
    std::vector<double> terminals;
    int instructions;  // of the body before its Return
    bool painted;
  };
  // One terminal is not enough for opacity, but two are. The rotate properties and press_haptic
  // paint with a single terminal, and rotate even with none. For safe_area a lone terminal counts
  // when the body has two instructions but not when it has one; with two terminals, one
  // instruction will do.
  const Case cases[] = {
      {"opacity", {1}, 1, false},   {"opacity", {1, 2}, 3, true},  {"rotate", {1}, 1, true},
      {"rotate", {}, 1, true},      {"rotate_axis", {1}, 1, true}, {"press_haptic", {1}, 1, true},
      {"safe_area", {1}, 1, false}, {"safe_area", {1}, 2, true},   {"safe_area", {1, 2}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.property) + " " + std::to_string(c.instructions));
    PaintPlanBuilder p;
    Assembler body;
    // Pads the body with Unit instructions: a count of 3 gives two of them and then the number.
    // The Return added after the number is not counted.
    for (int i = 0; i < c.instructions - 1; ++i) body.emit(Op::Unit);
    body.number(1).ret();
    const BindingRow binding = p.style_binding(c.property, p.b.body(std::move(body)));
    FixedTerminals terminals;
    // An engaged but empty list means a walk that succeeded and found no terminals, unlike the
    // disengaged default, which means that it failed.
    terminals.values.emplace();
    for (double d : c.terminals) terminals.values->push_back(Value::number(d));
    const Plan plan = paint_test::decoded(p.b);
    const auto variants = collect_paint_ops(plan, binding, flagged, terminals);
    // The fixture notes the body length collection passed to it, which confirms that the Return
    // was left out of the count.
    EXPECT_EQ(terminals.instructions, static_cast<std::size_t>(c.instructions));
    EXPECT_EQ(variants.has_value(), c.painted);
  }
  // A failed walk, and a terminal the resolver makes a plain value: no paint.
  PaintPlanBuilder p;
  const BindingRow binding = p.style_binding("width", p.b.constant_body(1));
  const Plan plan = paint_test::decoded(p.b);
  EXPECT_FALSE(collect_paint_ops(plan, binding, flagged, FixedTerminals{}));
  FixedTerminals widths;
  widths.values = std::vector<Value>{};
  widths.values->push_back(Value::number(1));
  widths.values->push_back(Value::number(2));
  // Both terminals resolve to plain widths, which have no paint operand. The next check uses the
  // same plan and terminals with the accepting resolver and paints, so the kind of the computed
  // value makes the difference.
  EXPECT_FALSE(collect_paint_ops(plan, binding, kResolver, widths));
  EXPECT_TRUE(collect_paint_ops(plan, binding, flagged, widths));
}

}  // namespace
}  // namespace telso
