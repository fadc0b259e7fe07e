/*
 * Checks the builtin table as a whole: which ids have handlers, what arity each entry reports, and
 * how calls fail before a builtin does its work. Most tests call a handler directly through
 * BuiltinCaller, whose fixed pc of 7 shows up in the expected errors. One test goes the longer
 * way, assembling bytecode, linking it against the table and running it.
 */
#include <gtest/gtest.h>

#include "engine/core-eval/link_body.h"
#include "engine/stdlib/tests/builtin_fixture.h"
#include "plan/assembler.h"

namespace telso {
namespace {

using namespace stdlib_testing;

TEST(BuiltinTable, EveryHandlerTakesItsCountAndTheEightUnlinkedHaveNone) {
  const auto table = stdlib_builtins();
  ASSERT_EQ(table.size(), kBuiltinCount);
  // The router, entry and host-answered builtins come with the router's
  // link; the eight below never have a handler.
  for (std::uint8_t id : {25, 26, 27, 42, 43, 44, 59, 60}) {
    EXPECT_EQ(table[id].handler, nullptr) << builtin_name(id);
  }
  int linked = 0;
  for (std::uint8_t id = 0; id < kBuiltinCount; ++id) {
    if (!table[id].handler) continue;
    ++linked;
    const BuiltinArity a = builtin_arity(id);
    // An entry's arity counts optional arguments too: builtin 51 has 4 required and 1 optional, so
    // its entry must say 5.
    EXPECT_EQ(table[id].arity, std::uint64_t{a.required} + a.optional) << builtin_name(id);
  }
  // Linking another builtin or dropping one changes this count, so it has to be updated along with
  // the table.
  EXPECT_EQ(linked, 55);
  EXPECT_EQ(builtin_arity(51).required, 4);
  EXPECT_EQ(builtin_arity(51).optional, 1);
  EXPECT_EQ(builtin_arity(25).required, 3);
}

TEST(BuiltinTable, ShortStacksFailWithArityAndLeaveTheStack) {
  BuiltinCaller c;
  EXPECT_EQ(c.call(6, {num(1)}), "Arity { pc: 7, expected: 2 }");  // max
  EXPECT_EQ(c.call(29, {num(0), num(0), txt("iso")}), "Arity { pc: 7, expected: 4 }");
  EXPECT_EQ(c.call(0, {}), "TypeMismatch { pc: 7, op: 33 }");  // performanceNow, no clock
  c.host.clock = 12.5;
  EXPECT_EQ(c.call(0, {}), "= 12.5");
}

TEST(BuiltinTable, WrongKindsFailWithTypeMismatchOfCall) {
  BuiltinCaller c;
  EXPECT_EQ(c.call(2, {Value::record({num(1)})}), "TypeMismatch { pc: 7, op: 33 }");  // length
  EXPECT_EQ(c.call(1, {num(0), num(0), txt("short"), txt("x")}),
            "TypeMismatch { pc: 7, op: 33 }");  // formatTime with an extra text
}

TEST(BuiltinTable, CallsLinkToTheirHandlersAndRunOnTheMachine) {
  Plan plan;
  Assembler a;
  a.number(2).number(5).emit(Opcode::Call, {Operand::enumeration(6)}).ret();  // max
  const std::vector<std::uint8_t> bytes = a.finish();
  auto linked = link_body(plan, bytes, stdlib_builtins());
  ASSERT_TRUE(linked.ok()) << linked.error();
  fakes::FakeEvalHost host;
  auto result =
      make_vm(linked.value().instructions.data(), linked.value().instructions.size(), plan, host);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value().as_number(), 5.0);

  Assembler m;
  m.emit(Opcode::Call, {Operand::enumeration(26)}).ret();  // map
  const std::vector<std::uint8_t> map_bytes = m.finish();
  // A body calling an id without a handler is refused at link time, with the builtin's name as the
  // error, so it never reaches the machine.
  auto refused = link_body(plan, map_bytes, stdlib_builtins());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "stdlib.map");
}

TEST(BuiltinTable, ListBuiltinsShareTheEvaluationsSteps) {
  BuiltinCaller c;
  // Each sum costs 40,000 steps. The budget belongs to the caller and outlives each call's Vm, so
  // the second sum would bring the total to 80,000, past the limit of 65,536.
  std::vector<Value> items(40'000, num(1));
  const Value l = list(items);
  EXPECT_EQ(c.call(54, {l}), "= 40000");  // sum
  EXPECT_EQ(c.call(54, {l}), "IterationLimit { pc: 7 }");
}

}  // namespace
}  // namespace telso
