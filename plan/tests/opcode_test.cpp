/*
 * Holds the instruction set, its assembler and its decoder to the same byte layout. Lengths worked
 * out from the operand tables are compared with fixed numbers, and a body written by the assembler
 * is read back by the decoder. Bad bytes come back from the decoder as a fault, whereas misuse of
 * the assembler stops the process.
 */
#include "plan/opcode.h"

#include <gtest/gtest.h>

#include "plan/assembler.h"
#include "plan/builtin_names.h"

namespace telso {
namespace {

// One opcode byte plus the operand widths. For Send, the Idx and Str operands take 8 bytes
// together and the U16 takes 2, so 1 + 8 + 2 = 11.
size_t instruction_length(Opcode op) {
  size_t n = 1;
  for (const auto& spec : operand_layout(op).view()) n += operand_width(spec.kind);
  return n;
}

TEST(Opcodes, LayoutsAndNames) {
  EXPECT_EQ(operand_layout(Opcode::Number).count, 1);
  EXPECT_EQ(operand_layout(Opcode::Number).operands[0].kind, OperandKind::F64);
  const auto& send = operand_layout(41);
  ASSERT_EQ(send.count, 3);
  EXPECT_EQ(operand_kind_text(send.operands[0]), "Idx(\"mutations\")");
  EXPECT_EQ(send.operands[0].table, TableId::mutations);
  EXPECT_EQ(send.operands[1].kind, OperandKind::Str);
  EXPECT_EQ(send.operands[2].kind, OperandKind::U16);
  EXPECT_EQ(operand_layout(Opcode::Return).count, 0);
  EXPECT_EQ(opcode_name(0), "Number");
  EXPECT_EQ(opcode_name(60), "FailureMoreResource");
  EXPECT_EQ(opcode_name(Opcode::JumpIfNone), "JumpIfNone");
  EXPECT_EQ(instruction_length(Opcode::Call), 2u);
  EXPECT_EQ(instruction_length(Opcode::Command), 7u);
  EXPECT_EQ(instruction_length(Opcode::Send), 11u);
  EXPECT_EQ(instruction_length(Opcode::Number), 9u);
  // Every opcode's names joined without separators: one 475-byte table.
  size_t total = 0;
  for (uint8_t op = 0; op < kOpcodeCount; ++op) total += opcode_name(op).size();
  EXPECT_EQ(total, 475u);
  EXPECT_EQ(builtin_name(60), "sharedFiles");
  EXPECT_EQ(builtin_name(0), "performanceNow");
}

TEST(DecodeInstruction, ReadsAndRefuses) {
  Assembler a;
  a.emit(Opcode::Send, {Operand::idx(2), Operand::str(9), Operand::u16(513)});
  // 513 is 0x0201; its two bytes differ, so reading them in the wrong order would give 258.
  auto body = a.finish();
  auto d = decode_instruction(body, 0);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.instruction.op, Opcode::Send);
  EXPECT_EQ(d.instruction.operands[0], 2u);
  EXPECT_EQ(d.instruction.operands[1], 9u);
  EXPECT_EQ(d.instruction.operands[2], 513u);
  EXPECT_EQ(d.instruction.next, 11u);

  // Losing one byte cuts the last operand, which must be refused rather than read past the end.
  body.pop_back();
  auto cut = decode_instruction(body, 0);
  EXPECT_FALSE(cut.ok);
  EXPECT_EQ(cut.fault.kind, InstructionFault::Kind::Truncated);
  const uint8_t unknown[] = {40, 0x3d};
  auto u = decode_instruction(unknown, 1);
  EXPECT_FALSE(u.ok);
  EXPECT_EQ(u.fault.kind, InstructionFault::Kind::UnknownOpcode);
  // Decoding starts at offset 1, and the fault gives that offset within the whole body, not 0.
  EXPECT_EQ(u.fault.pc, 1u);
  EXPECT_EQ(u.fault.byte, 0x3d);
  EXPECT_FALSE(decode_instruction({}, 0).ok);
}

TEST(Assembler, PatchesLabels) {
  Assembler a;
  auto done = a.new_label();
  a.emit(Opcode::Bool, {Operand::u8(1)});
  a.jump(Opcode::JumpIfFalse, done);
  a.number(1).emit(Opcode::Pop);
  a.place(done);
  a.ret();
  auto body = a.finish();
  ASSERT_EQ(body.size(), 2u + 5 + 9 + 1 + 1);
  // Bool fills bytes 0 and 1 and the jump starts at 2, so its target begins at 3. Number starts at
  // 7, Pop is at 16 and Return at 17. The target counts from the start of the body, low byte
  // first.
  EXPECT_EQ(body[3], 17u);  // the offset of Return
}

TEST(AssemblerDeathTest, ProgrammingErrorsStop) {
  std::vector<uint8_t> out;
  EXPECT_DEATH(emit_instruction(out, Opcode::Return, Operand::u8(0)), "Return takes 0 operands");
  // The operand's kind must match the layout; a number that would fit is not enough.
  EXPECT_DEATH(emit_instruction(out, Opcode::LoadSlot, Operand::u16(3)),
               "LoadSlot: operand Idx\\(\"slots\"\\) given U16\\(3\\)");
  // A label may be placed after the jump to it, so a missing one can be noticed only in finish().
  EXPECT_DEATH(
      {
        Assembler a;
        a.jump(Opcode::Jump, a.new_label());
        (void)a.finish();
      },
      "every jumped-to label is placed");
}

}  // namespace
}  // namespace telso
