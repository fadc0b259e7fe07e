// Literal, alias and value analysis over hand-written bodies.
#include "plan/literal.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plan/assembler.h"
#include "plan/shared_readers.h"
#include "plan/template_readers.h"
#include "plan/value_analysis.h"

namespace telso {
namespace {

using Op = Opcode;

// Takes the assembler by value, so a chained temporary can be passed straight in and finish() runs
// on a local object.
std::vector<uint8_t> bytes(Assembler a) {
  return a.finish();
}

// A plan over hand-written code: each body() appends to the code pool.
struct CodePlan {
  // Tests fill the other tables directly, while body() extends the code pool, so the ranges it
  // returns index into this plan's code.
  Plan plan;
  // Ranges handed out earlier stay valid because code is appended and never moved within the pool.
  CodeRange body(Assembler a) {
    const std::vector<uint8_t> b = a.finish();
    // The start must be read before the insert below, while the pool's size is still the offset of
    // the new body. On an empty plan, None followed by Return gives {0, 2}, and the next body
    // starts at 2.
    CodeRange r{static_cast<uint32_t>(plan.code.size()), static_cast<uint32_t>(b.size())};
    plan.code.insert(plan.code.end(), b.begin(), b.end());
    return r;
  }
  // The smallest alias: load one derive, then return. The index is not checked here, so a body may
  // name a derive that is added later, or one that never exists.
  CodeRange alias(uint32_t derive) {
    return body(Assembler().emit(Op::LoadDerive, {Operand::idx(derive)}).ret());
  }
};

TEST(Literals, BodyForms) {
  const LiteralBody number = literal_of_body(bytes(Assembler().number(2.5).ret()));
  EXPECT_EQ(number.kind, LiteralKind::Number);
  double d;
  // The number is carried as raw bits, so it has to be copied into a double before it can be
  // compared.
  std::memcpy(&d, &number.number_bits, sizeof d);
  EXPECT_EQ(d, 2.5);
  // Written raw: 0x01 is the Bool opcode, 0x02 its operand and 0x28 Return.
  const LiteralBody truthy = literal_of_body(bytes(Assembler().raw({0x01, 0x02, 0x28})));
  EXPECT_EQ(truthy.kind, LiteralKind::Bool);
  EXPECT_EQ(truthy.second, 1);  // any non-zero byte is true
  // No plan is passed, so the string id is carried through without being looked up. ValuesOfRanges
  // covers the lookup.
  EXPECT_EQ(literal_of_body(bytes(Assembler().str(7).ret())).string, 7u);

  // A literal body is one value and a Return; a second load disqualifies it even though both loads
  // are constants.
  const LiteralBody two_texts = literal_of_body(bytes(Assembler().str(1).str(2).ret()));
  EXPECT_FALSE(two_texts.is_literal());
  const LiteralBody call =
      literal_of_body(bytes(Assembler().emit(Op::Call, {Operand::enumeration(3)}).ret()));
  EXPECT_FALSE(call.is_literal());
  // The field that holds a Bool's value holds the opcode byte for this refused body: 0x21 is Call,
  // and the slot read below gives 0x06.
  EXPECT_EQ(call.second, 0x21);
  const LiteralBody read =
      literal_of_body(bytes(Assembler().emit(Op::LoadSlot, {Operand::idx(0)}).ret()));
  EXPECT_EQ(read.second, 0x06);
  EXPECT_FALSE(literal_of_body(bytes(Assembler().number(1))).is_literal());  // no Return
  EXPECT_FALSE(literal_of_body({}).is_literal());

  // This function expects code that has already been validated, so undecodable bytes stop the
  // process. decode_body, given the same two bytes at the end of this test, answers with an empty
  // result instead.
  EXPECT_DEATH(literal_of_body(bytes(Assembler().raw({0x02, 0x01}))), "validated instruction");
  // The bytes decode as a Call and a Return, but 63 names no builtin, which counts as a broken
  // precondition too.
  EXPECT_DEATH(literal_of_body(bytes(Assembler().raw({0x21, 63, 0x28}))), "validated builtin id");

  const auto listing = decode_body(bytes(Assembler().number(1).emit(Op::Neg).ret()));
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->instructions.size(), 2u);
  // Number takes one opcode byte and eight for the double, offsets 0 to 8, so Neg sits at 9.
  // Return follows at 10; it is reported as the end and is not among the two instructions.
  EXPECT_EQ(listing->instructions[1].offset, 9u);
  EXPECT_EQ(listing->end, 10u);
  EXPECT_FALSE(decode_body({}));
  EXPECT_FALSE(decode_body(bytes(Assembler().number(1))));
  EXPECT_FALSE(decode_body(bytes(Assembler().raw({0x02, 0x01}))));  // no stop
}

TEST(Literals, ValuesOfRanges) {
  CodePlan c;
  // The lengths are 14 and 15 bytes, either side of the limit for text stored inline in a Value,
  // so changing either string can move it across.
  c.plan.strings = StringPool::from_texts({"fourteen bytes", "fifteen bytes!!"});
  const CodeRange short_text = c.body(Assembler().str(0).ret());
  const CodeRange long_text = c.body(Assembler().str(1).ret());
  const CodeRange none = c.body(Assembler().emit(Op::None).ret());
  const CodeRange unknown = c.body(Assembler().str(9).ret());
  EXPECT_EQ(literal_of_range(c.plan, short_text)->kind(), Value::Kind::InlineText);
  EXPECT_EQ(literal_of_range(c.plan, long_text)->kind(), Value::Kind::SharedText);
  // None has no plain value, so this reader answers nothing, while the option reader below turns
  // the same body into an optional value.
  EXPECT_EQ(literal_of_range(c.plan, none), std::nullopt);
  EXPECT_TRUE(option_literal_of_range(c.plan, none)->is_optional());
  EXPECT_EQ(option_literal_of_range(c.plan, short_text)->as_text(), "fourteen bytes");
  // The body itself is well formed; it is the lookup of id 9 in a pool of two strings that stops
  // the process.
  EXPECT_DEATH((void)literal_of_range(c.plan, unknown), "string id 9 of 2");
  EXPECT_DEATH((void)literal_of_range(c.plan, {0, 999}), "index out of range");

  // Here a value arrives as a kind number and 64 raw bits. Kind 0 reads the bits as a double, and
  // this pattern is 2.0.
  EXPECT_EQ(literal_value(c.plan, 0, 0x4000000000000000u)->as_number(), 2.0);
  // For text, the id is the low 32 bits: the set upper half is ignored and id 1 remains.
  EXPECT_EQ(literal_value(c.plan, 2, 0xFFFFFFFF00000001u)->as_text(), "fifteen bytes!!");
  EXPECT_TRUE(literal_value(c.plan, 3, 0)->is_optional());
  EXPECT_EQ(literal_value(c.plan, 1, 1), std::nullopt);
  // This reader numbers its kinds differently: text is 1 here but 2 in literal_value, so the two
  // numbers must not be exchanged.
  EXPECT_EQ(string_value_text(c.plan, 1, 0), "fourteen bytes");
  EXPECT_EQ(string_value_text(c.plan, 0, 0), std::nullopt);
  EXPECT_EQ(string_value_text(c.plan, 2, 0), std::nullopt);
}

TEST(Literals, Aliases) {
  CodePlan c;
  // Derives 0..8 each alias the next; derive 9 is a number.
  for (uint32_t i = 0; i < 9; ++i) c.plan.derives.push_back({0, 0, c.alias(i + 1), {}, false});
  c.plan.derives.push_back({0, 0, c.body(Assembler().number(1).ret()), {}, false});
  const CodeRange start = c.alias(0);
  // Eight hops reach derive 7's body, answered although it is an alias itself.
  EXPECT_EQ(resolve_alias_body(c.plan, start), c.plan.derives[7].body);
  // Loading derive 3 and then following 4 to 9 takes seven hops, within the limit of eight, so the
  // number's body is reached.
  EXPECT_EQ(resolve_alias_body(c.plan, c.alias(3)), c.plan.derives[9].body);
  // The derives end at index 9, so an alias to 10 leads nowhere and gives nothing instead of
  // stopping the process.
  EXPECT_EQ(resolve_alias_body(c.plan, c.alias(10)), std::nullopt);
  const CodeRange plain = c.body(Assembler().number(4).ret());
  // A body that is no alias comes back as the very range passed in.
  EXPECT_EQ(resolve_alias_body(c.plan, plain), plain);
  // An unsettled derive among a component's props cannot be followed.
  c.plan.derives[9].unsettled = true;
  // The props are a start and a count, so {9, 1} covers derive 9 alone.
  c.plan.component_defs = {{0, 0, {9, 1}}};
  EXPECT_EQ(resolve_alias_body(c.plan, c.alias(9)), std::nullopt);
  EXPECT_TRUE(is_unsettled_component_prop(c.plan, 9));
  EXPECT_FALSE(is_unsettled_component_prop(c.plan, 8));
}

TEST(ValueAnalysis, Shapes) {
  CodePlan c;
  c.plan.strings = StringPool::from_texts({"a", "b"});
  // Slot 0 below uses type 0, which the analysis accepts as a condition; slot 1 uses type 1, which
  // it does not. The slots differ in nothing else.
  c.plan.types = {{1, std::nullopt, {}, 0}, {0, std::nullopt, {}, 0}};
  c.plan.slots = {{0, 0, {}, {}, false, false}, {0, 1, {}, {}, false, false}};
  // Starts each analysis at depth 0 with an empty visited set, so one shape cannot affect the
  // next.
  auto analyse = [&](Assembler a, ValueSet& set) {
    const auto body = decode_body(a.finish());
    EXPECT_TRUE(body);
    VisitedDerives visited;
    return collect_body_values(c.plan, body->instructions, body->end, set, visited, 0);
  };
  ValueSet negated;
  EXPECT_TRUE(analyse(Assembler().number(3).emit(Op::Neg).ret(), negated));
  ASSERT_EQ(negated.values.size(), 1u);
  // The negation is folded into the constant: 3 then Neg leaves the single value -3, and 3 itself
  // is not collected.
  EXPECT_EQ(negated.values[0].as_number(), -3);

  // Builds a conditional that leaves string 0 or string 1, depending on the slot. The jump after
  // the first text skips the second, so both paths meet at the same tail.
  auto choice = [](uint32_t slot) {
    Assembler a;
    auto other = a.new_label();
    auto end = a.new_label();
    a.emit(Op::LoadSlot, {Operand::idx(slot)}).jump(Op::JumpIfFalse, other);
    a.str(0).jump(Op::Jump, end);
    a.place(other);
    a.str(1);
    a.place(end);
    a.emit(Op::DropLocal).ret();  // trailing local drops are passed over
    return a;
  };
  ValueSet both;
  EXPECT_TRUE(analyse(choice(0), both));
  // The condition is not evaluated, so the texts of both branches are collected.
  EXPECT_EQ(both.values.size(), 2u);
  ValueSet number_slot;
  EXPECT_FALSE(analyse(choice(1), number_slot));  // the condition is not a bool slot

  ValueSet call;
  EXPECT_FALSE(analyse(Assembler().emit(Op::Call, {Operand::enumeration(2)}).ret(), call));
}

TEST(ValueAnalysis, DerivesAndDepth) {
  CodePlan c;
  c.plan.types = {{1, std::nullopt, {}, 0}};
  c.plan.slots = {{0, 0, {}, {}, false, false}};
  c.plan.derives.push_back({0, 0, c.alias(0), {}, false});  // loads itself
  c.plan.derives.push_back({0, 0, c.body(Assembler().number(5).ret()), {}, false});
  // Both branches load derive 1: analysed once per depth, the value kept once.
  Assembler diamond;
  auto other = diamond.new_label();
  auto end = diamond.new_label();
  diamond.emit(Op::LoadSlot, {Operand::idx(0)}).jump(Op::JumpIfFalse, other);
  diamond.emit(Op::LoadDerive, {Operand::idx(1)}).jump(Op::Jump, end);
  diamond.place(other);
  diamond.emit(Op::LoadDerive, {Operand::idx(1)});
  diamond.place(end);
  diamond.ret();
  const auto body = decode_body(diamond.finish());
  ASSERT_TRUE(body);
  ValueSet set;
  VisitedDerives visited;
  EXPECT_TRUE(collect_body_values(c.plan, body->instructions, body->end, set, visited, 0));
  EXPECT_EQ(set.values.size(), 1u);

  // The starting body loads derive 0, whose body loads derive 0 again, so the analysis goes one
  // level deeper each time until the depth limit refuses it.
  const auto self = decode_body(code_body(c.plan, c.alias(0)));
  ValueSet none;
  VisitedDerives seen;
  EXPECT_FALSE(collect_body_values(c.plan, self->instructions, self->end, none, seen, 0));
  // The visited set tells depths apart: one derive fills 32 entries. Were it keyed by derive
  // alone, there would be one.
  EXPECT_EQ(seen.size(), kAnalysisDepthLimit);  // depths 0 to 31
}

TEST(SharedReaders, NavigationBack) {
  CodePlan c;
  c.plan.strings = StringPool::from_texts({"", "back"});
  c.plan.router = 0;
  const CodeRange empty_text = c.body(Assembler().str(0).ret());
  c.plan.derives.push_back({0, 0, empty_text, {}, true});
  c.plan.bindings.push_back({0, 52, c.alias(0), false});
  // It has the same number 52 and the same text as the prop added below; the first field, 1
  // instead of 0, is what keeps it from counting.
  c.plan.bindings.push_back({1, 52, c.body(Assembler().str(1).ret()), false});  // a style
  EXPECT_FALSE(plan_has_navigation_back(c.plan));
  c.plan.bindings.push_back({0, 52, c.body(Assembler().str(1).ret()), false});
  EXPECT_TRUE(plan_has_navigation_back(c.plan));
  // The bindings are unchanged, so this shows that a plan without a router has no back navigation
  // whatever its props say.
  c.plan.router.reset();
  EXPECT_FALSE(plan_has_navigation_back(c.plan));
}

TEST(TemplateReaders, ComponentParents) {
  // Node 0 holds component use 0 of definition 0, whose template is region
  // 0 (arm 0); node 1 roots that arm. Region 1 (arm 1) has no use.
  Plan p;
  p.nodes.push_back({0, std::nullopt, std::nullopt, 0, {}, {}, std::nullopt});
  p.nodes.push_back({0, std::nullopt, 0u, 0, {}, {}, std::nullopt});
  p.nodes.push_back({0, std::nullopt, 1u, 0, {}, {}, std::nullopt});
  p.regions = {{2, std::nullopt, std::nullopt, 0, {}, {}, {0, 1}},
               {2, std::nullopt, std::nullopt, 0, {}, {}, {1, 1}}};
  p.arms = {{0}, {1}};
  p.component_defs = {{0, 0, {}}, {0, 1, {}}};
  p.component_uses = {{0, 0u, std::nullopt, 0, {}}};
  // Node 1 has no parent of its own. Its arm 0 leads to region 0, the template of definition 0,
  // whose use hangs on node 0, and that is the answer.
  EXPECT_EQ(resolve_component_arm(p, site_of(p.nodes.at(1))), 0u);
  EXPECT_EQ(resolve_component_arm(p, site_of(p.nodes.at(2))), std::nullopt);
  EXPECT_EQ(resolve_component_arm(p, site_of(p.nodes.at(0))), std::nullopt);
  // A parent already present is returned as it is, without a look at the arm or a range check: the
  // plan has three nodes, yet 7 comes back.
  EXPECT_EQ(resolve_component_arm(p, {7u, 1u}), 7u);
  EXPECT_DEATH((void)resolve_component_arm(p, {std::nullopt, 5u}), "index out of range");
}

}  // namespace
}  // namespace telso
