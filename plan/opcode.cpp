/*
 * Holds the operand layout and name of each opcode in a compile-time table indexed by the opcode
 * byte, and decodes instructions from a byte span with it. The decoder checks the opcode, then
 * reads each operand at the width its kind gives, and reports bad input as a fault in its result.
 * The table lookups, by contrast, expect an opcode that has already been validated. Two
 * classifiers at the end sort opcodes by what they work on.
 */
#include "plan/opcode.h"

#include <bit>

#include "support/check.h"

namespace telso {
namespace {

struct OpcodeInfo {
  std::string_view name;
  OperandLayout layout;
};

template <class... Specs>
constexpr OperandLayout make_layout(Specs... specs) {
  OperandLayout layout;
  // The leading empty spec keeps the array from having zero length when an opcode takes no
  // operands, which is why the copy below reads from i + 1.
  OperandSpec list[] = {OperandSpec{}, specs...};
  layout.count = sizeof...(specs);
  for (size_t i = 0; i < sizeof...(specs); ++i) layout.operands[i] = list[i + 1];
  return layout;
}

// Entries are looked up by opcode value, so the order of TELSO_OPCODES must agree with the
// numbering of Opcode.
constexpr OpcodeInfo kOpcodes[kOpcodeCount] = {
#define TELSO_OPCODE_INFO(name, ...) {#name, make_layout(__VA_ARGS__)},
    TELSO_OPCODES(TELSO_OPCODE_INFO)
#undef TELSO_OPCODE_INFO
};

}  // namespace

// The reference points into the static table and stays valid for the whole program.
const OperandLayout& operand_layout(uint8_t op) {
  support::expect(is_opcode(op), "validated opcode");
  return kOpcodes[op].layout;
}

std::string_view opcode_name(uint8_t op) {
  support::expect(is_opcode(op), "validated opcode");
  return kOpcodes[op].name;
}

size_t operand_width(OperandKind kind) {
  switch (kind) {
    case OperandKind::U8:
    case OperandKind::Enum:
      return 1;
    case OperandKind::U16:
      return 2;
    case OperandKind::U32:
    case OperandKind::Str:
    case OperandKind::Idx:
      return 4;
    case OperandKind::F64:
      return 8;
  }
  return 0;
}

std::string_view operand_kind_name(OperandKind kind) {
  switch (kind) {
    case OperandKind::U8:
      return "U8";
    case OperandKind::U16:
      return "U16";
    case OperandKind::U32:
      return "U32";
    case OperandKind::F64:
      return "F64";
    case OperandKind::Str:
      return "Str";
    case OperandKind::Enum:
      return "Enum";
    case OperandKind::Idx:
      return "Idx";
  }
  return "?";
}

// Enum and Idx kinds carry the name of their set: an Enum spec whose names is "axis" gives
// Enum("axis"), while a U16 gives plain U16.
std::string operand_kind_text(const OperandSpec& spec) {
  std::string out(operand_kind_name(spec.kind));
  if (spec.kind == OperandKind::Enum || spec.kind == OperandKind::Idx) {
    out += "(\"";
    out += spec.names;
    out += "\")";
  }
  return out;
}

// A position at the end of the body is a Truncated fault, not a quiet end, so a loop over a body
// has to stop by itself when next reaches the size. Faults carry the position of the opcode, even
// when an operand is what was cut short.
DecodedInstruction decode_instruction(std::span<const uint8_t> body, size_t pos) {
  DecodedInstruction out{};
  const size_t start = pos;
  if (pos >= body.size()) {
    out.fault = {InstructionFault::Kind::Truncated, start, 0};
    return out;
  }
  uint8_t byte = body[pos++];
  if (!is_opcode(byte)) {
    out.fault = {InstructionFault::Kind::UnknownOpcode, start, byte};
    return out;
  }
  Instruction ins;
  ins.op = static_cast<Opcode>(byte);
  ins.pc = start;
  const OperandLayout& layout = kOpcodes[byte].layout;
  for (uint8_t i = 0; i < layout.count; ++i) {
    size_t width = operand_width(layout.operands[i].kind);
    // Here pos never exceeds the body size, so the subtraction cannot wrap around.
    if (body.size() - pos < width) {
      out.fault = {InstructionFault::Kind::Truncated, start, byte};
      return out;
    }
    uint64_t v = 0;
    // Operands are little-endian: the U16 bytes 2C 01 give 0x2C + 0x100 = 300. An F64 is kept as
    // its raw 64-bit pattern, not converted to a number.
    for (size_t k = 0; k < width; ++k) v |= static_cast<uint64_t>(body[pos + k]) << (8 * k);
    ins.operands[i] = v;
    pos += width;
  }
  ins.next = pos;
  out.ok = true;
  out.instruction = ins;
  return out;
}

// An opcode missing from the list answers false, so a new one has to be added here to count.
bool computes_from_stack(Opcode op) {
  switch (op) {
    case Opcode::Number:
    case Opcode::Bool:
    case Opcode::Str:
    case Opcode::None:
    case Opcode::Some:
    case Opcode::Field:
    case Opcode::Record:
    case Opcode::List:
    case Opcode::Add:
    case Opcode::Sub:
    case Opcode::Mul:
    case Opcode::Div:
    case Opcode::Rem:
    case Opcode::Neg:
    case Opcode::Eq:
    case Opcode::Ne:
    case Opcode::Lt:
    case Opcode::Le:
    case Opcode::Gt:
    case Opcode::Ge:
    case Opcode::Not:
    case Opcode::Concat:
    case Opcode::Unwrap:
    case Opcode::Pop:
    case Opcode::BindLocal:
    case Opcode::LoadLocal:
    case Opcode::DropLocal:
      return true;
    default:
      return false;
  }
}

// Covers the state of mutations as well as of resources, and likewise answers false for opcodes
// not listed.
bool is_resource_read(Opcode op) {
  switch (op) {
    case Opcode::LoadResource:
    case Opcode::PendingResource:
    case Opcode::PendingMutation:
    case Opcode::FailedResource:
    case Opcode::FailureResource:
    case Opcode::FailedMutation:
    case Opcode::FailureMutation:
    case Opcode::CurrentResource:
    case Opcode::HasMoreResource:
    case Opcode::CappedResource:
    case Opcode::PendingMoreResource:
    case Opcode::FailedMoreResource:
    case Opcode::FailureMoreResource:
      return true;
    default:
      return false;
  }
}

}  // namespace telso
