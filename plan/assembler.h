// The plan assembler: writes bytecode bodies through the one opcode table.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "plan/opcode.h"

namespace telso {

// An operand value: its kind and its bits (an F64 as its bit pattern).
struct Operand {
  OperandKind kind;
  uint64_t bits;

  static Operand u8(uint8_t v) { return {OperandKind::U8, v}; }
  static Operand u16(uint16_t v) { return {OperandKind::U16, v}; }
  static Operand u32(uint32_t v) { return {OperandKind::U32, v}; }
  static Operand f64(double v);
  static Operand str(uint32_t id) { return {OperandKind::Str, id}; }
  static Operand enumeration(uint8_t v) { return {OperandKind::Enum, v}; }
  static Operand idx(uint32_t row) { return {OperandKind::Idx, row}; }
};

// "U16(3)", "F64(1.5)", "Idx(7)".
std::string operand_text(Operand operand);

// Appends `op` with its single operand; an opcode that does not take exactly
// one operand of that kind is a programming error and stops the program.
void emit_instruction(std::vector<uint8_t>& out, Opcode op, Operand operand);

class Assembler {
 public:
  struct Label {
    uint32_t id;
  };

  // Appends `op` with all of its operands, checked against its layout.
  Assembler& emit(Opcode op, std::initializer_list<Operand> operands = {});
  // Shorthands for the usual forms.
  Assembler& number(double d) { return emit(Opcode::Number, {Operand::f64(d)}); }
  Assembler& str(uint32_t id) { return emit(Opcode::Str, {Operand::str(id)}); }
  Assembler& ret() { return emit(Opcode::Return); }
  // Raw bytes, for bodies that are meant to be broken.
  Assembler& raw(std::initializer_list<uint8_t> bytes);

  Label new_label();
  void place(Label label);
  // A jump-like opcode (Jump, JumpIfFalse, JumpIfNone, Map, Filter) whose
  // target is patched to the label's offset by finish().
  Assembler& jump(Opcode op, Label label);

  size_t size() const { return bytes_.size(); }
  std::vector<uint8_t> finish();

 private:
  std::vector<uint8_t> bytes_;
  std::vector<int64_t> labels_;
  std::vector<std::pair<size_t, uint32_t>> fixups_;
};

}  // namespace telso
