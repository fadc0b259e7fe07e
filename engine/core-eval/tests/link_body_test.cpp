/*
 * Checks how link_body turns bytecode into threaded instructions, each with a handler, a byte
 * offset and one packed operand, and which bodies it refuses. Nothing is executed; the tests look
 * at the linked result or the error text.
 */
#include "engine/core-eval/link_body.h"

#include <gtest/gtest.h>

#include "engine/core-eval/handlers.h"
#include "engine/core-eval/tests/machine_fixture.h"
#include "plan/builtin_names.h"

namespace telso {
namespace {

using O = Opcode;

// Links against an empty plan and answers "linked" on success, so both results compare as text.
std::string link_error(std::vector<std::uint8_t> bytes,
                       std::span<const BuiltinLink> builtins = {}) {
  Plan plan;
  auto linked = link_body(plan, bytes, builtins);
  return linked.ok() ? "linked" : linked.error();
}

TEST(LinkBody, ThreadsEachInstructionWithItsHandlerOffsetAndOperand) {
  // LoadSlot 3; Str 1; Ne; JumpIfFalse 26; LoadSlot 3; Jump 31; LoadDerive 6; Return.
  const std::vector<std::uint8_t> body = {0x06, 3,    0, 0, 0,    0x02, 1, 0, 0, 0,   0x16,
                                          0x1e, 0x1a, 0, 0, 0,    0x06, 3, 0, 0, 0,   0x1d,
                                          0x1f, 0,    0, 0, 0x07, 6,    0, 0, 0, 0x28};
  // The plan has no rows, yet LoadSlot 3 and LoadDerive 6 link: row indexes are left for the
  // handlers to check.
  Plan plan;
  auto linked = link_body(plan, body);
  ASSERT_TRUE(linked.ok()) << linked.error();
  struct Step {
    O op;
    std::uint64_t pc, operand;
  };
  // Ne is linked as Eq's handler with operand 1, where a plain Eq has 0. Jump targets change from
  // byte offsets to instruction indexes: 26 becomes 6 and 31 becomes 7.
  const Step expected[] = {{O::LoadSlot, 0, 3},     {O::Str, 5, 1},       {O::Eq, 10, 1},
                           {O::JumpIfFalse, 11, 6}, {O::LoadSlot, 16, 3}, {O::Jump, 21, 7},
                           {O::LoadDerive, 26, 6},  {O::Return, 31, 0}};
  ASSERT_EQ(linked->instructions.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const LinkedInstruction& ins = linked->instructions[i];
    EXPECT_EQ(ins.handler, opcode_handler(expected[i].op)) << i;
    EXPECT_EQ(ins.pc, expected[i].pc) << i;
    EXPECT_EQ(ins.operand, expected[i].operand) << i;
  }
}

TEST(LinkBody, PackedOperandsAndTheEnd) {
  Assembler a;
  auto end = a.new_label();
  a.emit(O::Eq).emit(O::Command, {Operand::str(7), Operand::u16(2)});
  a.emit(O::Send, {Operand::idx(3), Operand::str(5), Operand::u16(1)}).jump(O::Jump, end);
  a.place(end);
  Plan plan;
  auto linked = link_body(plan, a.finish());
  ASSERT_TRUE(linked.ok());
  const auto& ins = linked->instructions;
  ASSERT_EQ(ins.size(), 4u);
  EXPECT_EQ(ins[0].operand, 0u);
  // The argument count fills the low 16 bits and the text starts at bit 16. In a Send the mutation
  // starts at bit 40, which leaves the text 24 bits.
  EXPECT_EQ(ins[1].operand, 7u * 65'536 + 2);
  EXPECT_EQ(ins[2].operand, (3ull << 40) + 5u * 65'536 + 1);
  EXPECT_EQ(ins[3].operand, 4u);  // the end of the body: one past the last instruction
}

// Only its address matters here; the tests compare it and do not run it.
EvalErrorKind builtin_stub(Vm&, const LinkedInstruction&) {
  return EvalErrorKind::None;
}

TEST(LinkBody, Refusals) {
  BuiltinLink table[63];
  table[13] = {builtin_stub, 2};
  EXPECT_EQ(link_error({0x00, 0, 0, 0, 0, 0, 0, 0}), "Malformed { pc: 0 }");  // 7 of 8 bytes
  EXPECT_EQ(link_error({0x04, 0x3d}), "Malformed { pc: 1 }");
  EXPECT_EQ(link_error({0x21, 63}), "invalid roster operand");
  // A builtin without a handler is refused by name, whether there is no table at all or, as in the
  // next line, its entry is empty.
  EXPECT_EQ(link_error({0x21, 26}), "stdlib.map");
  EXPECT_EQ(link_error({0x21, 12}, table), "stdlib." + std::string(builtin_name(12)));
  EXPECT_EQ(link_error({0x21, 13, 0x28}, table), "linked");
  // The text operand is 2^24, one more than 24 bits can hold. In the next line the text is the
  // largest that fits and the mutation is 2^24.
  EXPECT_EQ(link_error({0x29, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}), "send.operand-range");
  EXPECT_EQ(link_error({0x29, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0, 0, 0}), "send.operand-range");
  EXPECT_EQ(link_error({0x1d, 0, 0, 0, 0}), "backward jump at 0");
  // Byte 6 lies inside the Number that starts at 5, so no instruction begins there. The next line
  // jumps to 5 in a body of 5 bytes, and the end is a valid target.
  EXPECT_EQ(link_error({0x1d, 6, 0, 0, 0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}), "invalid jump target 6");
  EXPECT_EQ(link_error({0x1d, 5, 0, 0, 0}), "linked");
  EXPECT_EQ(link_error({}), "linked");
}

TEST(LinkBody, CallTakesTheBuiltinsHandlerAndArity) {
  BuiltinLink table[63];
  table[13] = {builtin_stub, 2};
  Plan plan;
  auto linked = link_body(plan, std::vector<std::uint8_t>{0x21, 13, 0x28}, table);
  ASSERT_TRUE(linked.ok());
  EXPECT_EQ(linked->instructions[0].handler, builtin_stub);
  // The operand becomes the arity from the table, 2, and no longer the builtin's index 13.
  EXPECT_EQ(linked->instructions[0].operand, 2u);
}

}  // namespace
}  // namespace telso
