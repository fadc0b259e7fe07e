/*
 * Checks the readers of code bodies on small plans that are assembled by hand, encoded and decoded
 * again. A fixture test fills the builder's tables first, keeps the code ranges it gets back, and
 * decodes once when the tables are complete, because the ranges are then read against the decoded
 * plan. The cases cover constant texts, alias chains and their hop limit, propagation handlers,
 * dialog commands and clipboard actions; the last test maps host module names without a plan.
 */
#include "engine/core-plan/code/code_bodies.h"

#include <gtest/gtest.h>

#include "plan/decode.h"
#include "plan/testing/plan_builder.h"
#include "plan/value_type.h"

namespace telso {
namespace {

using testing::PlanBuilder;

Plan decoded(const PlanBuilder& b) {
  auto plan = decode_plan(b.bytes());
  EXPECT_TRUE(plan) << (plan ? "" : to_string(plan.error()));
  return std::move(plan).value();
}

DeriveRow derive(PlanBuilder& b, CodeRange body) {
  DeriveRow row{};
  // The name comes from the current table size, so a row has to be pushed before the next one is
  // made, or two derives would share a name.
  row.name = b.text("d" + std::to_string(b.tables.derives.size()));
  row.ty = 0;
  row.body = body;
  return row;
}

CodeRange alias_body(PlanBuilder& b, std::uint32_t target) {
  return b.body(Assembler().emit(Opcode::LoadDerive, {Operand::idx(target)}).ret());
}

struct Bodies : ::testing::Test {
  PlanBuilder b;
  void SetUp() override {
    // Type 0 is the Number type that derive() refers to with ty = 0; types added by a test start
    // at index 1.
    TypeRow number{};
    number.kind = static_cast<std::uint8_t>(TypeKind::Number);
    b.tables.types.push_back(number);
  }
};

TEST_F(Bodies, ConstantTextsAreExactlyStrThenReturn) {
  const CodeRange constant = b.text_body("hello");
  const StringId id = b.text("hello");
  const CodeRange with_pop = b.body(Assembler().str(id).emit(Opcode::Pop).str(id).ret());
  const CodeRange number = b.constant_body(3);
  const Plan plan = decoded(b);
  EXPECT_EQ(constant_string_body(plan, constant), "hello");
  EXPECT_FALSE(constant_string_body(plan, with_pop));
  EXPECT_FALSE(constant_string_body(plan, number));
  // Starting at 1 with the length of the whole pool ends one byte past it, which has to trip the
  // range check.
  EXPECT_DEATH(body_bytes(plan, CodeRange{plan.code.size() > 0 ? 1u : 0u,
                                          static_cast<std::uint32_t>(plan.code.size())}),
               "body within the code pool");
}

TEST_F(Bodies, AliasChainsStopAfterSixtyFourHops) {
  // Derive i aliases derive i + 1 for 65 links; the last one is a constant.
  constexpr std::uint32_t kLinks = 65;
  for (std::uint32_t i = 0; i < kLinks; ++i)
    b.tables.derives.push_back(derive(b, alias_body(b, i + 1)));
  b.tables.derives.push_back(derive(b, b.text_body("end")));
  const CodeRange start = alias_body(b, 0);
  const CodeRange to_nowhere = alias_body(b, 500);
  const Plan plan = decoded(b);

  // 64 hops from the start reach derive 63's body, itself still an alias.
  EXPECT_EQ(resolve_alias(plan, start), plan.derives[63].body);
  // Derive 10 is close enough to the end: its body loads derive 11, and 55 hops reach the constant
  // in derive 65.
  EXPECT_EQ(constant_string_body(plan, resolve_alias(plan, plan.derives[10].body)), "end");
  // No derive 500 exists, so the alias cannot be followed and the body comes back as it was.
  EXPECT_EQ(resolve_alias(plan, to_nowhere), to_nowhere);
  // Start 30 and count 5 exclude derives 30 to 34. The chain from derive 20 therefore stops at the
  // body of derive 29, which loads the excluded 30; 32 is refused and 35 is available again.
  const DeriveExclusion excluded[] = {{30, 5}};
  EXPECT_EQ(resolve_alias(plan, plan.derives[20].body, excluded), plan.derives[29].body);
  EXPECT_FALSE(derive_body_span(plan, 32, excluded));
  // The table has 66 rows, 0 to 65, so 66 is the first index past the end.
  EXPECT_FALSE(derive_body_span(plan, 66));
  EXPECT_EQ(derive_body_span(plan, 35, excluded), plan.derives[35].body);
}

TEST_F(Bodies, PropagationHandlersAndDialogCommands) {
  const auto command = [&](std::string_view text) {
    return b.body(Assembler()
                      .emit(Opcode::Command, {Operand::str(b.text(text)), Operand::u16(0)})
                      .emit(Opcode::Unit)
                      .ret());
  };
  const auto action = [&](CodeRange body, std::uint32_t params) {
    ActionRow row{};
    row.name = b.text("a" + std::to_string(b.tables.actions.size()));
    for (std::uint32_t i = 0; i < params; ++i) {
      ParamRow param{};
      param.name = b.text("p" + std::to_string(i));
      b.tables.params.push_back(param);
    }
    // The parameters are already pushed, so the start is the table size less the count: the action
    // with two parameters gets start 1 and count 2, after the single parameter of "log".
    row.params = RowRange{static_cast<std::uint32_t>(b.tables.params.size()) - params, params};
    row.body = body;
    b.tables.actions.push_back(row);
    HandlerRow handler{};
    // One handler per action keeps both indices equal, so the numbers found below are the order of
    // the action() calls.
    handler.action = static_cast<std::uint32_t>(b.tables.actions.size()) - 1;
    b.tables.handlers.push_back(handler);
  };
  action(command("preventDefaults"), 0);  // 15 bytes: not a match
  action(command("log"), 1);
  b.tables.derives.push_back(derive(b, command("preventDefault")));
  action(alias_body(b, 0), 0);   // found through the alias
  action(b.constant_body(), 2);  // wants more arguments than it is given plus one
  action(command("stopPropagation"), 0);
  const CodeRange modal = command("showModal");
  const CodeRange close = command("close");
  const CodeRange closed = command("closed");
  const Plan plan = decoded(b);

  // The position is carried between calls, so each search resumes after the handler found before
  // it.
  std::uint32_t next = 0;
  std::vector<std::uint32_t> found;
  while (const auto row = next_propagation_handler(plan, next)) found.push_back(*row);
  EXPECT_EQ(found, (std::vector<std::uint32_t>{2, 3, 4}));

  EXPECT_TRUE(body_calls_dialog_command(plan, modal));
  EXPECT_TRUE(body_calls_dialog_command(plan, close));
  EXPECT_FALSE(body_calls_dialog_command(plan, closed));
}

TEST_F(Bodies, ClipboardTextActions) {
  TypeRow text{};
  text.kind = static_cast<std::uint8_t>(TypeKind::Text);
  b.tables.types.push_back(text);
  FieldRow field{};
  field.name = b.text("text");
  // Index 1 is the Text type pushed just above, after the fixture's Number. The record then
  // becomes type 2, which the accepted action names as its one argument.
  field.ty = 1;
  b.tables.fields.push_back(field);
  TypeRow record{};
  record.kind = static_cast<std::uint8_t>(TypeKind::Record);
  record.fields = RowRange{0, 1};
  b.tables.types.push_back(record);
  const Plan plan = decoded(b);

  ModuleCallAction copy{
      "copy", "@telso/clipboard", "clipboard", "writeText", "schema:core:WriteText", true, false,
      {2}};
  std::vector<ModuleCallAction> calls = {copy};
  EXPECT_TRUE(is_clipboard_text_action(plan, calls, "copy"));
  EXPECT_FALSE(is_clipboard_text_action(plan, calls, "paste"));
  // Each change spoils one field of an action that is otherwise accepted, so a refusal can be put
  // down to that field.
  const auto refused = [&](auto change) {
    ModuleCallAction c = copy;
    change(c);
    return !is_clipboard_text_action(plan, std::vector<ModuleCallAction>{c}, "copy");
  };
  EXPECT_TRUE(refused([](ModuleCallAction& c) { c.schema = "schema:core"; }));  // 11 bytes
  EXPECT_TRUE(refused([](ModuleCallAction& c) { c.second = true; }));
  EXPECT_TRUE(refused([](ModuleCallAction& c) { c.call = false; }));
  EXPECT_TRUE(refused([](ModuleCallAction& c) { c.argument_types = {1}; }));
  EXPECT_TRUE(refused([](ModuleCallAction& c) { c.argument_types = {2, 2}; }));
  EXPECT_TRUE(refused([](ModuleCallAction& c) { c.function = "readText"; }));
}

TEST(HostModuleNames, FixedNamesAnswerThemselvesOthersTheirMapping) {
  const std::map<std::string, std::string, std::less<>> names = {{"weather", "feeds"}};
  EXPECT_EQ(known_host_module_name(names, "telsoSignOut"), "telsoSignOut");
  EXPECT_EQ(known_host_module_name(names, "endActivity"), "endActivity");
  EXPECT_EQ(known_host_module_name(names, "weather"), "feeds");
  // The lower-case "o" makes this neither a fixed name nor a mapped one, so the fallback "sources"
  // answers.
  EXPECT_EQ(known_host_module_name(names, "telsoSignout"), "sources");
}

}  // namespace
}  // namespace telso
