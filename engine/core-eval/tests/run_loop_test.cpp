/*
 * Runs small assembled programs through the evaluation machine and compares the printed outcome, a
 * value or an error with its pc. A test links code written in a lambda against the machine plan,
 * prepares a fake host with slots, derives and bodies, then runs it through `run`, a hand-built Vm
 * or the outer entry points. The fake host records the calls made to it, so some tests also check
 * what the machine asked for. Expected pcs are byte offsets in the code that failed: a number
 * takes 9 bytes, a slot or derive access 5, Pop 1.
 */
#include <gtest/gtest.h>

#include "engine/core-eval/handlers.h"
#include "engine/core-eval/machine_runner.h"
#include "engine/core-eval/tests/machine_fixture.h"

namespace telso {
namespace {

using machine_testing::Body;
using machine_testing::link;
using machine_testing::machine_plan;
using machine_testing::outcome_text;
using machine_testing::run;
using O = Opcode;
using fakes::FakeEvalHost;
using Op = EvalHost::Op;

Operand idx(std::uint32_t v) {
  return Operand::idx(v);
}

// Answers scope questions with a live scope at depth 0. A plain FakeEvalHost makes LoadDerive fail
// with BadScope, as the dead host further down shows, so tests that enter a derive body start from
// here.
FakeEvalHost live_host() {
  FakeEvalHost host;
  host.depth_answer = {true, 0};
  return host;
}

std::size_t count(const FakeEvalHost& host, Op op) {
  return static_cast<std::size_t>(std::count(host.calls.begin(), host.calls.end(), op));
}

TEST(RunLoop, HowARunEnds) {
  auto plan = machine_plan();
  FakeEvalHost host;
  EXPECT_EQ(outcome_text(make_vm(nullptr, 0, *plan, host)), "NoResult");
  // Values left on the stack are not a result.
  EXPECT_EQ(run(*plan, [](Assembler& a) { a.number(1).number(2); }), "NoResult");
  // Effects handed to the host stay after a later failure.
  FakeEvalHost writes;
  // The number (9 bytes) and StoreSlot (5 bytes) put Unwrap at 14, where the store has already
  // taken the one value off the stack.
  EXPECT_EQ(
      run(
          *plan,
          [](Assembler& a) { a.number(1).emit(O::StoreSlot, {idx(0)}).emit(O::Unwrap).ret(); },
          writes),
      "StackUnderflow { pc: 14 }");
  EXPECT_EQ(writes.slots.at(0).as_number(), 1);
}

TEST(RunLoop, DerivesRunNestedWithTheirScopeDepth) {
  auto plan = machine_plan();
  FakeEvalHost host = live_host();
  host.depth_answer.depth = 3;
  host.items[4] = Value::text("item");
  // Derive 0 reads the item one level out of its scope (level 3 + 1).
  host.bodies[0] = link(*plan, [](Assembler& a) { a.emit(O::LoadItem, {Operand::u16(1)}).ret(); });
  EXPECT_EQ(run(
                *plan, [](Assembler& a) { a.emit(O::LoadDerive, {idx(0)}).ret(); }, host),
            "= \"item\"");
  // A cached value is used as it is; a derive without a body is the host's.
  FakeEvalHost cached = live_host();
  cached.derives[0] = Value::number(8);
  EXPECT_EQ(run(
                *plan, [](Assembler& a) { a.emit(O::LoadDerive, {idx(0)}).ret(); }, cached),
            "= 8");
  EXPECT_EQ(count(cached, Op::DeriveBody), 0u);
  FakeEvalHost bodiless = live_host();
  EXPECT_EQ(run(
                *plan, [](Assembler& a) { a.emit(O::LoadDerive, {idx(1)}).ret(); }, bodiless),
            "Malformed { pc: 0 }");
  // The one recorded call shows that the machine asked for a value and stopped before it asked for
  // a body.
  EXPECT_EQ(bodiless.calls, (std::vector<Op>{Op::DeriveValue}));
}

TEST(RunLoop, DeriveBodiesOnlyRead) {
  auto plan = machine_plan();
  // These pcs count from the start of the derive body: StoreSlot follows a nine-byte number and
  // fails at 9, although the outer LoadDerive is at 0.
  const std::pair<Body, const char*> cases[] = {
      {[](Assembler& a) { a.emit(O::LoadParam, {Operand::u16(2)}).ret(); },
       "BadParam { pc: 0, index: 2 }"},
      {[](Assembler& a) { a.number(1).emit(O::StoreSlot, {idx(1)}).ret(); },
       "WriteNotDeclared { pc: 9, slot: 1 }"},
      {[](Assembler& a) {
         a.emit(O::Command, {Operand::str(0), Operand::u16(0)}).ret();
       },
       "Malformed { pc: 0 }"},
      {[](Assembler& a) {
         a.emit(O::Send, {idx(0), Operand::str(0), Operand::u16(0)}).ret();
       },
       "Malformed { pc: 0 }"},
      {[](Assembler& a) { a.emit(O::RetryResource, {idx(0)}).ret(); }, "Malformed { pc: 0 }"},
  };
  for (const auto& [body, outcome] : cases) {
    FakeEvalHost host = live_host();
    host.bodies[0] = link(*plan, body);
    EXPECT_EQ(run(
                  *plan, [](Assembler& a) { a.emit(O::LoadDerive, {idx(0)}).ret(); }, host),
              outcome);
  }
}

// Inside a derive, a slot owned by a scope is read only while that scope is
// live at or above the derive's own depth.
TEST(RunLoop, OwnedSlotsInsideDerives) {
  auto plan = machine_plan();
  auto code = link(*plan, [](Assembler& a) { a.emit(O::LoadSlot, {idx(2)}).ret(); });
  // The machine below runs at scope depth 2, so a live answer of 2 passes and 1 fails; in the last
  // row a depth of 3 does not help a scope that is not live.
  const struct {
    std::uint64_t derive_depth;
    ScopeDepth answer;
    const char* outcome;
  } cases[] = {
      {0, {false, 0}, "= 1"},  // not asked at the top level
      {1, {true, 2}, "= 1"},
      {1, {true, 1}, "BadScope { pc: 0, depth: 0 }"},
      {1, {false, 3}, "BadScope { pc: 0, depth: 0 }"},
  };
  for (const auto& c : cases) {
    FakeEvalHost host;
    host.slots[2] = Value::number(1);
    host.depth_answer = c.answer;
    EvalBudget budget;
    Vm vm(code->instructions.data(), code->instructions.size(), *plan, host, budget, c.derive_depth,
          2);
    EXPECT_EQ(outcome_text(run_linked_code(vm)), c.outcome);
  }
}

// The 65th nested derive call is refused; 64 bodies were entered.
TEST(RunLoop, DeriveNestingStopsAt64Levels) {
  auto plan = machine_plan();
  FakeEvalHost host = live_host();
  host.bodies[0] = link(*plan, [](Assembler& a) { a.emit(O::LoadDerive, {idx(0)}).ret(); });
  // The leading number puts the outer LoadDerive at byte 9, so a pc of 0 can come only from a
  // nested body.
  EXPECT_EQ(run(
                *plan, [](Assembler& a) { a.number(0).emit(O::LoadDerive, {idx(0)}).ret(); }, host),
            "CallDepth { pc: 0 }");  // the innermost LoadDerive, at byte 0 of the derive body
  EXPECT_EQ(count(host, Op::DeriveBody), 64u);
}

TEST(RunLoop, DeriveCallsAreCountedPerEvaluation) {
  auto plan = machine_plan();
  // Emits n derive calls of 6 bytes (LoadDerive 5, Pop 1). Popping leaves the stack empty, so a
  // run that gets to the end prints null.
  auto calls = [](std::size_t n) {
    return [n](Assembler& a) {
      for (std::size_t i = 0; i < n; ++i) a.emit(O::LoadDerive, {idx(0)}).emit(O::Pop);
      a.ret();
    };
  };
  FakeEvalHost host = live_host();
  host.bodies[0] = link(*plan, [](Assembler& a) { a.number(1).ret(); });
  EXPECT_EQ(run(*plan, calls(65'536), host), "= null");
  // The 65,537th call is at byte 65,536 x 6.
  EXPECT_EQ(run(*plan, calls(65'537), host), "CallLimit { pc: 393216 }");
}

TEST(RunLoop, NestedErrorsCarryTheNestedPc) {
  auto plan = machine_plan();
  FakeEvalHost host = live_host();
  host.bodies[0] = link(*plan, [](Assembler& a) { a.number(1).emit(O::Not).ret(); });
  EXPECT_EQ(run(
                *plan, [](Assembler& a) { a.emit(O::LoadDerive, {idx(0)}).ret(); }, host),
            "TypeMismatch { pc: 9, op: 27 }");
  // Same body, but the host's default answer refuses the scope, so the error is at the LoadDerive
  // itself.
  FakeEvalHost dead;
  dead.bodies[0] = host.bodies[0];
  EXPECT_EQ(run(
                *plan, [](Assembler& a) { a.emit(O::LoadDerive, {idx(0)}).ret(); }, dead),
            "BadScope { pc: 0, depth: 0 }");
}

TEST(RunLoop, ScopeLevelsPastSixteenBits) {
  auto plan = machine_plan();
  FakeEvalHost host;
  EvalBudget budget;
  auto code = link(*plan, [](Assembler& a) { a.emit(O::LoadItem, {Operand::u16(1)}).ret(); });
  // Level 65,535 + 1 needs more than sixteen bits; wrapped, it would be 0 and name another scope.
  // The error reports the machine's own depth.
  Vm vm(code->instructions.data(), code->instructions.size(), *plan, host, budget, 0, 65'535);
  EXPECT_EQ(outcome_text(run_linked_code(vm)), "BadScope { pc: 0, depth: 65535 }");
}

TEST(RunLoop, TextsUpTo64MiB) {
  auto plan = machine_plan();
  FakeEvalHost host;
  const std::string half(32u << 20, 'x');
  host.slots[0] = Value::text(half);
  host.slots[1] = Value::text(half + "y");
  auto join = [](std::uint32_t second) {
    return [second](Assembler& a) {
      // Two five-byte loads put Concat at byte 10. The joined text is popped to keep the outcome
      // short: 2 x 33,554,432 bytes is exactly the limit, and the added `y` exceeds it.
      a.emit(O::LoadSlot, {idx(0)}).emit(O::LoadSlot, {idx(second)}).emit(O::Concat);
      a.emit(O::Pop).ret();
    };
  };
  EXPECT_EQ(run(*plan, join(0), host), "= null");
  EXPECT_EQ(run(*plan, join(1), host), "StringTooLong { pc: 10 }");
}

TEST(RunLoop, TheMachineBehindTheSeams) {
  auto plan = machine_plan();
  FakeEvalHost host;
  auto code = link(*plan, [](Assembler& a) { a.number(2).ret(); });
  // A RunOutcome with status None carries the value; a failed one carries the pc, here 9 for the
  // Not after the number.
  RunOutcome ok = evaluate_linked(*code, *plan, host);
  EXPECT_EQ(ok.status, EvalErrorKind::None);
  EXPECT_EQ(ok.value.as_number(), 2);
  auto bad = link(*plan, [](Assembler& a) { a.number(2).emit(O::Not).ret(); });
  RunOutcome failed = evaluate_linked(*bad, *plan, host);
  EXPECT_EQ(failed.status, EvalErrorKind::TypeMismatch);
  EXPECT_EQ(failed.pc, 9u);
  // A runner's derive depth makes its body read-only.
  MachineCodeRunner runner;
  auto param = link(*plan, [](Assembler& a) { a.emit(O::LoadParam, {Operand::u16(0)}).ret(); });
  EXPECT_EQ(outcome_text(runner.run(*param, *plan, host, 1)), "BadParam { pc: 0, index: 0 }");
}

}  // namespace
}  // namespace telso
