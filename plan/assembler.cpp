/*
 * Turns opcodes and typed operands into bytecode. Both emit_instruction and the Assembler go
 * through write, which checks the operands against the opcode's layout before appending anything.
 * Jumps are written with a zero target and remembered in fixups_; finish fills in the offsets once
 * the labels are placed, so a jump may come before its label.
 */
#include "plan/assembler.h"

#include <bit>
#include <cstdio>

#include "support/check.h"

namespace telso {
namespace {

// Low byte first: 300 at width 2 becomes 44, 1.
void put(std::vector<uint8_t>& out, uint64_t bits, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// The count is checked before the loop, which keeps the index into layout.operands within the
// operands the opcode has.
void check_operands(Opcode op, std::initializer_list<Operand> operands) {
  const OperandLayout& layout = operand_layout(op);
  if (operands.size() != layout.count) {
    support::fatal(std::string(opcode_name(op)) + " takes " + std::to_string(layout.count) +
                   " operands");
  }
  size_t i = 0;
  for (const Operand& operand : operands) {
    const OperandSpec& spec = layout.operands[i++];
    if (operand.kind != spec.kind) {
      support::fatal(std::string(opcode_name(op)) + ": operand " + operand_kind_text(spec) +
                     " given " + operand_text(operand));
    }
  }
}

void write(std::vector<uint8_t>& out, Opcode op, std::initializer_list<Operand> operands) {
  check_operands(op, operands);
  out.push_back(static_cast<uint8_t>(op));
  for (const Operand& operand : operands) put(out, operand.bits, operand_width(operand.kind));
}

}  // namespace

Operand Operand::f64(double v) {
  return {OperandKind::F64, std::bit_cast<uint64_t>(v)};
}

std::string operand_text(Operand operand) {
  std::string out(operand_kind_name(operand.kind));
  out += "(";
  if (operand.kind == OperandKind::F64) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", std::bit_cast<double>(operand.bits));
    out += buf;
  } else {
    out += std::to_string(operand.bits);
  }
  out += ")";
  return out;
}

void emit_instruction(std::vector<uint8_t>& out, Opcode op, Operand operand) {
  write(out, op, {operand});
}

Assembler& Assembler::emit(Opcode op, std::initializer_list<Operand> operands) {
  write(bytes_, op, operands);
  return *this;
}

// Skips the operand check that emit makes.
Assembler& Assembler::raw(std::initializer_list<uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

Assembler::Label Assembler::new_label() {
  // -1 marks a label not yet placed; 0 cannot, because it is a real target, the start of the body.
  labels_.push_back(-1);
  return Label{static_cast<uint32_t>(labels_.size() - 1)};
}

void Assembler::place(Label label) {
  support::expect(label.id < labels_.size(), "label made by this assembler");
  // The label means the next byte to be appended, so place it just before emitting the instruction
  // it should lead to.
  labels_[label.id] = static_cast<int64_t>(bytes_.size());
}

Assembler& Assembler::jump(Opcode op, Label label) {
  support::expect(label.id < labels_.size(), "label made by this assembler");
  write(bytes_, op, {Operand::u32(0)});
  // The four operand bytes were written last, so they start 4 before the end. The check in write
  // has already stopped any opcode that does not take a single U32.
  fixups_.emplace_back(bytes_.size() - 4, label.id);
  return *this;
}

std::vector<uint8_t> Assembler::finish() {
  for (auto [at, id] : fixups_) {
    support::expect(labels_[id] >= 0, "every jumped-to label is placed");
    auto target = static_cast<uint32_t>(labels_[id]);
    // Overwrites the placeholder in the same byte order as put, so target 300 becomes 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(target >> (8 * i));
  }
  fixups_.clear();
  // The bytes go to the caller while labels_ keeps this body's offsets, so use a new Assembler for
  // the next body.
  return std::move(bytes_);
}

}  // namespace telso
