/*
 * Runs small bytecode bodies through the opcode handlers and checks the value or error each one
 * ends with. Most tests pair a body with an expected text: the body is assembled, linked against
 * the plan from machine_plan and run on a fake host, and the result comes back as "= " plus JSON
 * or as the error's debug text. Error texts carry byte offsets, so they depend on the encoded
 * length of the instructions before the failing one. Where that text would hide something, such as
 * the sign of a zero or a recorded host call, the test reads the RunResult or the host itself.
 */
#include "engine/core-eval/handlers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "engine/core-eval/tests/machine_fixture.h"

namespace telso {
namespace {

using machine_testing::Body;
using machine_testing::machine_plan;
using machine_testing::run;
using O = Opcode;
using fakes::FakeEvalHost;

Operand u16(std::uint16_t v) {
  return Operand::u16(v);
}
Operand idx(std::uint32_t v) {
  return Operand::idx(v);
}

// The body is a function that writes into an Assembler, not a byte array, so each row is assembled
// and linked only when its turn comes.
struct Case {
  const char* name;
  Body body;
  const char* outcome;
};

// Uses the run overload that makes its own fake host, so no row can see what another did. EXPECT
// rather than ASSERT lets the remaining rows run after a failure, and the name tells which one
// failed.
void expect_cases(const Plan& plan, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(run(plan, c.body), c.outcome) << c.name;
}

// Byte offsets in the error texts: Number 9 bytes, Str, Idx and U32 forms 5,
// U16 forms 3, Bool 2, the rest 1.
TEST(Handlers, ValuesAndArithmetic) {
  auto plan = machine_plan();
  // JSON has no infinity or NaN, so 1 / 0 and 1 rem 0 print as null, the same text None gives. In
  // a TypeMismatch, pc is the failing instruction and op its opcode number: in "add a text" the
  // Number takes 9 bytes and the Str 5, so Add sits at 14. Text 99 is past the 8 texts of the
  // plan.
  expect_cases(
      *plan,
      {
          {"number", [](Assembler& a) { a.number(1.5).ret(); }, "= 1.5"},
          {"bool 2 is true", [](Assembler& a) { a.emit(O::Bool, {Operand::u8(2)}).ret(); },
           "= true"},
          {"inline text", [](Assembler& a) { a.str(0).ret(); }, "= \"a\""},
          {"shared text", [](Assembler& a) { a.str(3).ret(); }, "= \"twenty bytes of text\""},
          {"unknown text", [](Assembler& a) { a.number(0).str(99).ret(); }, "Malformed { pc: 9 }"},
          {"none", [](Assembler& a) { a.emit(O::None).ret(); }, "= null"},
          {"some", [](Assembler& a) { a.number(1).emit(O::Some).ret(); }, "= 1"},
          {"some of nothing", [](Assembler& a) { a.emit(O::Some).ret(); },
           "StackUnderflow { pc: 0 }"},
          {"add", [](Assembler& a) { a.number(1).number(2).emit(O::Add).ret(); }, "= 3"},
          {"add a text", [](Assembler& a) { a.number(1).str(0).emit(O::Add).ret(); },
           "TypeMismatch { pc: 14, op: 15 }"},
          {"add one value", [](Assembler& a) { a.number(1).emit(O::Add).ret(); },
           "StackUnderflow { pc: 9 }"},
          {"sub", [](Assembler& a) { a.number(1).number(3).emit(O::Sub).ret(); }, "= -2"},
          {"mul", [](Assembler& a) { a.number(1.5).number(4).emit(O::Mul).ret(); }, "= 6"},
          {"div by zero", [](Assembler& a) { a.number(1).number(0).emit(O::Div).ret(); }, "= null"},
          {"div a bool",
           [](Assembler& a) { a.number(1).emit(O::Bool, {Operand::u8(1)}).emit(O::Div).ret(); },
           "TypeMismatch { pc: 11, op: 18 }"},
          {"rem sign of the dividend",
           [](Assembler& a) { a.number(5).number(-3).emit(O::Rem).ret(); }, "= 2"},
          {"rem fraction", [](Assembler& a) { a.number(5.5).number(2).emit(O::Rem).ret(); },
           "= 1.5"},
          {"rem by zero", [](Assembler& a) { a.number(1).number(0).emit(O::Rem).ret(); }, "= null"},
          {"neg a text", [](Assembler& a) { a.str(0).emit(O::Neg).ret(); },
           "TypeMismatch { pc: 5, op: 20 }"},
          {"not", [](Assembler& a) { a.emit(O::Bool, {Operand::u8(1)}).emit(O::Not).ret(); },
           "= false"},
          {"not a number", [](Assembler& a) { a.number(1).emit(O::Not).ret(); },
           "TypeMismatch { pc: 9, op: 27 }"},
          {"concat", [](Assembler& a) { a.str(0).str(1).emit(O::Concat).ret(); }, "= \"ab\""},
          {"concat a number", [](Assembler& a) { a.str(0).number(1).emit(O::Concat).ret(); },
           "TypeMismatch { pc: 14, op: 28 }"},
      });
}

// Covers two ways to reach -0: negating 0, and -4 rem 2, where the zero remainder takes the sign
// of the dividend.
TEST(Handlers, NegativeZeroFromNegAndRem) {
  auto plan = machine_plan();
  fakes::FakeEvalHost host;
  for (const Body& body : {Body([](Assembler& a) { a.number(0).emit(O::Neg).ret(); }),
                           Body([](Assembler& a) { a.number(-4).number(2).emit(O::Rem).ret(); })}) {
    // The VM is given a bare pointer and a count, so this shared pointer must stay in scope while
    // the instructions run.
    auto code = machine_testing::link(*plan, body);
    RunResult r = make_vm(code->instructions.data(), code->instructions.size(), *plan, host);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().as_number(), 0.0);
    // The comparison with 0.0 passes for both zeros, as -0.0 == 0.0; only the sign bit tells them
    // apart.
    EXPECT_TRUE(std::signbit(r.value().as_number()));
  }
}

TEST(Handlers, ComparisonsAcrossKinds) {
  auto plan = machine_plan();
  // The returned lambda captures by value because the body is called later, when these parameters
  // no longer exist.
  auto cmp = [](double a, double b, O op) {
    return [=](Assembler& x) { x.number(a).number(b).emit(op).ret(); };
  };
  // Takes text indexes, not texts: 0 is "a", 2 is "Z", 6 is U+FFFF and 7 is U+10000.
  auto texts = [](std::uint32_t a, std::uint32_t b, O op) {
    return [=](Assembler& x) { x.str(a).str(b).emit(op).ret(); };
  };
  const double nan = std::nan("");
  // Texts are ordered by UTF-16 code units. U+10000 is stored as the pair D800 DC00, and D800 is
  // below FFFF, so it sorts before U+FFFF, although its code point and its UTF-8 bytes are the
  // larger. Operands of different kinds are a TypeMismatch even for Eq and Ne, not simply unequal.
  expect_cases(
      *plan,
      {
          {"0 == -0", cmp(0, -0.0, O::Eq), "= true"},
          {"NaN == NaN", cmp(nan, nan, O::Eq), "= false"},
          {"NaN != NaN", cmp(nan, nan, O::Ne), "= true"},
          {"1 < 2", cmp(1, 2, O::Lt), "= true"},
          {"2 <= 2", cmp(2, 2, O::Le), "= true"},
          {"NaN >= NaN", cmp(nan, nan, O::Ge), "= false"},
          {"3 > 2", cmp(3, 2, O::Gt), "= true"},
          {"Z < a", texts(2, 0, O::Lt), "= true"},
          {"a == a", texts(0, 0, O::Eq), "= true"},
          {"U+FFFF < U+10000 by UTF-16", texts(6, 7, O::Lt), "= false"},
          {"U+10000 < U+FFFF by UTF-16", texts(7, 6, O::Lt), "= true"},
          {"text == number", [](Assembler& a) { a.str(0).number(1).emit(O::Eq).ret(); },
           "TypeMismatch { pc: 14, op: 21 }"},
          {"text != number", [](Assembler& a) { a.str(0).number(1).emit(O::Ne).ret(); },
           "TypeMismatch { pc: 14, op: 22 }"},
          {"number < text", [](Assembler& a) { a.number(1).str(0).emit(O::Lt).ret(); },
           "TypeMismatch { pc: 14, op: 23 }"},
          {"bool >= bool",
           [](Assembler& a) {
             // Two bools are of the same kind but have no order here, so Ge refuses them. Each
             // Bool takes 2 bytes, which puts Ge at 4.
             a.emit(O::Bool, {Operand::u8(1)}).emit(O::Bool, {Operand::u8(0)}).emit(O::Ge).ret();
           },
           "TypeMismatch { pc: 4, op: 26 }"},
          {"lists compare by items",
           [](Assembler& a) {
             // Builds two separate lists of one item each, so equality has to come from the
             // contents and not from a shared list.
             a.number(1)
                 .emit(O::List, {Operand::u32(1)})
                 .number(1)
                 .emit(O::List, {Operand::u32(1)});
             a.emit(O::Eq).ret();
           },
           "= true"},
      });
}

TEST(Handlers, JumpsOptionsRecordsAndLocals) {
  auto plan = machine_plan();
  expect_cases(
      *plan,
      {
          {"jump if false taken",
           [](Assembler& a) {
             // Taking the jump skips the first Return; falling through would answer 1.
             auto l = a.new_label();
             a.emit(O::Bool, {Operand::u8(0)}).jump(O::JumpIfFalse, l).number(1).ret();
             a.place(l);
             a.number(2).ret();
           },
           "= 2"},
          {"jump if false on a number",
           [](Assembler& a) {
             // The number 0 does not count as false. The label sits right after the jump, so both
             // paths meet and only the operand's kind decides the outcome.
             auto l = a.new_label();
             a.number(0).jump(O::JumpIfFalse, l).place(l);
             a.ret();
           },
           "TypeMismatch { pc: 9, op: 30 }"},
          {"jump if none keeps the empty option",
           [](Assembler& a) {
             // Falling through would pop the option and answer 1, so null shows that the jump was
             // taken.
             auto l = a.new_label();
             a.emit(O::None).jump(O::JumpIfNone, l).emit(O::Pop).number(1).ret();
             a.place(l);
             a.ret();
           },
           "= null"},
          {"jump if none keeps a present option",
           [](Assembler& a) {
             // Unwrap needs the option still on the stack, so JumpIfNone may only look at it and
             // must not pop it.
             auto l = a.new_label();
             a.number(3).emit(O::Some).jump(O::JumpIfNone, l).emit(O::Unwrap).ret();
             a.place(l);
             a.ret();
           },
           "= 3"},
          {"jump if none on a number",
           [](Assembler& a) {
             // A bare number is not treated as a present option; the operand has to be an option,
             // whether or not the jump would be taken.
             auto l = a.new_label();
             a.number(3).jump(O::JumpIfNone, l).place(l);
             a.ret();
           },
           "TypeMismatch { pc: 9, op: 31 }"},
          {"jump to the next instruction",
           [](Assembler& a) {
             // The next instruction is the nearest target a jump may have; its own index is
             // already refused, as JumpsOnlyGoForward shows.
             auto l = a.new_label();
             a.number(4).jump(O::Jump, l).place(l);
             a.ret();
           },
           "= 4"},
          {"unwrap none", [](Assembler& a) { a.emit(O::None).emit(O::Unwrap).ret(); },
           "UnwrapNone { pc: 1 }"},
          {"unwrap a number", [](Assembler& a) { a.number(1).emit(O::Unwrap).ret(); },
           "TypeMismatch { pc: 9, op: 32 }"},
          {"record and field",
           [](Assembler& a) {
             // Record takes its field values in the order they were pushed: 1 becomes field 0 and
             // "a" field 1.
             a.number(1).str(0).emit(O::Record, {idx(0)}).emit(O::Field, {u16(1)}).ret();
           },
           "= \"a\""},
          {"record of too few values",
           [](Assembler& a) { a.number(1).emit(O::Record, {idx(0)}).ret(); },
           "StackUnderflow { pc: 9 }"},
          {"record of an unknown type", [](Assembler& a) { a.emit(O::Record, {idx(1)}).ret(); },
           "Malformed { pc: 0 }"},
          {"field past the record",
           [](Assembler& a) {
             // Type 0 has two fields, so 2 is the first index out of range. Field sits at 9 + 5 +
             // 5 = 19, after the Number, the Str and the Record.
             a.number(1).str(0).emit(O::Record, {idx(0)}).emit(O::Field, {u16(2)}).ret();
           },
           "BadField { pc: 19, index: 2 }"},
          {"field of a list",
           [](Assembler& a) {
             // Field does not index into lists, even where the index would be in range.
             a.number(1).emit(O::List, {Operand::u32(1)}).emit(O::Field, {u16(0)}).ret();
           },
           "TypeMismatch { pc: 14, op: 12 }"},
          {"records print as arrays",
           [](Assembler& a) { a.number(1).str(1).emit(O::Record, {idx(0)}).ret(); }, "= [1,\"b\"]"},
          {"list",
           [](Assembler& a) {
             // Items keep the order they were pushed in, with the deepest stack value first.
             a.number(1).number(2).number(3).emit(O::List, {Operand::u32(3)}).ret();
           },
           "= [1,2,3]"},
          {"list of too few values",
           [](Assembler& a) { a.number(1).emit(O::List, {Operand::u32(2)}).ret(); },
           "StackUnderflow { pc: 9 }"},
          {"locals",
           [](Assembler& a) {
             // Answering 7 shows that DropLocal removes the newest local, 8, and leaves the older
             // one at index 0.
             a.number(7).emit(O::BindLocal).number(8).emit(O::BindLocal).emit(O::DropLocal);
             a.emit(O::LoadLocal, {u16(0)}).ret();
           },
           "= 7"},
          {"a missing local", [](Assembler& a) { a.emit(O::LoadLocal, {u16(3)}).ret(); },
           "BadScope { pc: 0, depth: 3 }"},
          {"drop without locals", [](Assembler& a) { a.emit(O::DropLocal).ret(); },
           "StackUnderflow { pc: 0 }"},
          {"bind of nothing", [](Assembler& a) { a.emit(O::BindLocal).ret(); },
           "StackUnderflow { pc: 0 }"},
          {"pop of nothing", [](Assembler& a) { a.emit(O::Pop).ret(); },
           "StackUnderflow { pc: 0 }"},
          {"return of an empty stack", [](Assembler& a) { a.ret(); }, "= null"},
          {"return ends the run", [](Assembler& a) { a.number(1).ret().number(2).ret(); }, "= 1"},
      });
}

// Linked code can hold what the linker refuses; the handlers still check.
TEST(Handlers, JumpsOnlyGoForward) {
  auto plan = machine_plan();
  fakes::FakeEvalHost host;
  // Each entry is a handler, its byte offset and its operand. A jump's operand is an index into
  // this array, while the error reports byte offsets: target index 1 is the jump itself, at byte
  // 9. Without the check this jump would loop forever.
  const LinkedInstruction code[] = {
      {opcode_handler(O::Number), 0, 0},
      {opcode_handler(O::Jump), 9, 1},  // its own index
      {opcode_handler(O::Return), 14, 0},
  };
  EXPECT_EQ(machine_testing::outcome_text(make_vm(code, 3, *plan, host)),
            "BadJump { pc: 9, target: 9 }");
  // The Bool operand 0 pushes false, so the conditional jump is taken and its target gets checked.
  // The array has no Return because the run must end at that check.
  const LinkedInstruction back[] = {
      {opcode_handler(O::Bool), 0, 0},
      {opcode_handler(O::JumpIfFalse), 2, 0},
  };
  EXPECT_EQ(machine_testing::outcome_text(make_vm(back, 2, *plan, host)),
            "BadJump { pc: 2, target: 0 }");
}

// Runs the host reads, the slot store and the actions in one body, then checks what the fake host
// received, in which order and at which byte offsets.
TEST(Handlers, HostOperations) {
  auto plan = machine_plan();
  FakeEvalHost host;
  // Each read in the body finds exactly one of these values. The resource one is stored under the
  // key {1, 3}, which is where the fake looks when CurrentResource asks for resource 1.
  host.slots[1] = Value::number(5);
  host.params[0] = Value::text("p");
  host.items[2] = Value::number(9);
  host.resources[{1, 3}] = Value::boolean(true);
  auto body = [](Assembler& a) {
    // Four reads push 5, "p", 9 and true, and the List of 4 gathers them into one value for
    // StoreSlot, so a single slot shows all the reads and their order.
    a.emit(O::LoadSlot, {idx(1)}).emit(O::LoadParam, {u16(0)}).emit(O::LoadItem, {u16(2)});
    a.emit(O::CurrentResource, {idx(1)}).emit(O::List, {Operand::u32(4)});
    a.emit(O::StoreSlot, {idx(0)}).number(1).str(0);
    // Takes the two values pushed just before it, 1 and "a", as arguments. With 26 bytes up to the
    // end of StoreSlot, then 9 and 5 for those values, Command starts at 40 and takes 7 bytes.
    a.emit(O::Command, {Operand::str(5), u16(2)});
    // The Number starts at 47, so Send is at 56. Send takes 11 bytes and Refresh 5, which gives 67
    // and 72 for the two resource commands.
    a.number(3).emit(O::Send, {idx(0), Operand::str(1), u16(1)});
    a.emit(O::Refresh, {idx(0)}).emit(O::MoreResource, {idx(1)}).ret();
  };
  // The List, StoreSlot, Command and Send have taken the values pushed for them, so none of those
  // is left for Return to answer with.
  EXPECT_EQ(run(*plan, body, host), "= null");
  std::string written;
  value_to_json(host.slots.at(0), written);
  EXPECT_EQ(written, "[5,\"p\",9,true]");
  ASSERT_EQ(host.commands.size(), 1u);
  EXPECT_EQ(host.commands[0].first, 5u);
  ASSERT_EQ(host.commands[0].second.size(), 2u);
  EXPECT_EQ(host.commands[0].second[0].as_number(), 1);  // deepest first
  ASSERT_EQ(host.sends.size(), 1u);
  using Call = FakeEvalHost::Call;
  using Op = EvalHost::Op;
  std::vector<Call> acts;
  // The log is reduced to sends and resource commands with their order kept, so the comparison
  // also proves that Send came before Refresh and Refresh before MoreResource.
  for (const Call& c : host.log) {
    if (c.op == Op::Send || c.op == Op::ResourceCommand) acts.push_back(c);
  }
  // Send {mutation, target, pc}; resource commands {resource, kind, pc}.
  EXPECT_EQ(acts, (std::vector<Call>{{Op::Send, {0, 1, 56}},
                                     {Op::ResourceCommand, {0, 4, 67}},
                                     {Op::ResourceCommand, {1, 1, 72}}}));
}

// Covers rows and texts the plan does not have, and operations that find too few values on the
// stack.
TEST(Handlers, RefusalsOfUnknownRowsAndScopes) {
  auto plan = machine_plan();
  FakeEvalHost host;
  // Each unknown index is one past the end: the plan has slots 0-2, derives 0-2, resources 0-1,
  // mutation 0 and texts 0-7. The host is given no values at all.
  const std::pair<Body, const char*> cases[] = {
      {[](Assembler& a) { a.emit(O::LoadSlot, {idx(3)}).ret(); }, "Malformed { pc: 0 }"},
      {[](Assembler& a) { a.emit(O::LoadDerive, {idx(3)}).ret(); }, "Malformed { pc: 0 }"},
      {[](Assembler& a) { a.emit(O::LoadResource, {idx(2)}).ret(); }, "Malformed { pc: 0 }"},
      {[](Assembler& a) { a.emit(O::PendingMutation, {idx(1)}).ret(); }, "Malformed { pc: 0 }"},
      {[](Assembler& a) { a.emit(O::Refresh, {idx(2)}).ret(); }, "Malformed { pc: 0 }"},
      {[](Assembler& a) { a.number(0).emit(O::StoreSlot, {idx(3)}).ret(); }, "Malformed { pc: 9 }"},
      {[](Assembler& a) { a.emit(O::StoreSlot, {idx(0)}).ret(); }, "StackUnderflow { pc: 0 }"},
      {[](Assembler& a) {
         // No arguments are asked for, so the text index 8 alone causes the refusal.
         a.emit(O::Command, {Operand::str(8), u16(0)}).ret();
       },
       "Malformed { pc: 0 }"},
      {[](Assembler& a) {
         // The text exists this time, and the one argument asked for is not on the stack.
         a.emit(O::Command, {Operand::str(0), u16(1)}).ret();
       },
       "StackUnderflow { pc: 0 }"},
      {[](Assembler& a) {
         // Here the text is valid and the mutation is not; the next case turns that round, so each
         // operand is checked by itself.
         a.emit(O::Send, {idx(1), Operand::str(0), u16(0)}).ret();
       },
       "Malformed { pc: 0 }"},
      {[](Assembler& a) {
         a.emit(O::Send, {idx(0), Operand::str(8), u16(0)}).ret();
       },
       "Malformed { pc: 0 }"},
      // The fake answers reads it has no value for with Malformed at the pc.
      {[](Assembler& a) { a.number(0).emit(O::LoadItem, {u16(1)}).ret(); }, "Malformed { pc: 9 }"},
  };
  for (const auto& [body, outcome] : cases) EXPECT_EQ(run(*plan, body, host), outcome);
}

// Whole operands take an integer remainder; the answers are fmod's, bit for bit.
TEST(Handlers, RemainderMatchesFmod) {
  auto plan = machine_plan();
  FakeEvalHost host;
  // Mixes both zeros, signs, fractions, whole numbers on each side of 2^53 (9007199254740992), a
  // whole number too large for a 64-bit integer, NaN and infinity. Every value is paired with
  // every other and with itself, 18 * 18 = 324 pairs, so zero divisors are included.
  const double values[] = {0,
                           -0.0,
                           1,
                           -1,
                           2,
                           -2,
                           3,
                           5,
                           -7,
                           5.5,
                           0.25,
                           1e15,
                           -1e15,
                           9007199254740991.0,
                           9007199254740992.0,
                           1e300,
                           std::nan(""),
                           std::numeric_limits<double>::infinity()};
  for (double a : values) {
    for (double b : values) {
      auto code = machine_testing::link(
          *plan, [=](Assembler& x) { x.number(a).number(b).emit(O::Rem).ret(); });
      RunResult r = make_vm(code->instructions.data(), code->instructions.size(), *plan, host);
      ASSERT_TRUE(r.ok());
      const double want = std::fmod(a, b);
      // Comparing bits tells -0 from 0, as in -2 rem 2, and lets a NaN answer match, which ==
      // never would. It also means a NaN must have the same sign and payload bits as the one from
      // fmod.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(r.value().as_number()),
                std::bit_cast<std::uint64_t>(want))
          << a << " rem " << b;
    }
  }
}

}  // namespace
}  // namespace telso
