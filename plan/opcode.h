// The plan bytecode's one opcode table: numbering, names and operand layouts,
// shared by the body check, the assembler, the linker and the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plan/tables.h"

namespace telso {

enum class OperandKind : uint8_t { U8 = 0, U16 = 1, U32 = 2, F64 = 3, Str = 4, Enum = 5, Idx = 6 };

// One operand slot of a layout: its kind and, for Enum and Idx, what it names.
struct OperandSpec {
  OperandKind kind = OperandKind::U8;
  std::string_view names;          // the enumeration (Enum) or table (Idx) name
  TableId table = TableId::types;  // Idx only
};

struct OperandLayout {
  uint8_t count = 0;
  OperandSpec operands[3];
  std::span<const OperandSpec> view() const { return {operands, count}; }
};

// X(name, operands...) in opcode order; each operand is one OP_* spec.
#define TELSO_OP_U8                  \
  ::telso::OperandSpec {             \
    ::telso::OperandKind::U8, {}, {} \
  }
#define TELSO_OP_U16                  \
  ::telso::OperandSpec {              \
    ::telso::OperandKind::U16, {}, {} \
  }
#define TELSO_OP_U32                  \
  ::telso::OperandSpec {              \
    ::telso::OperandKind::U32, {}, {} \
  }
#define TELSO_OP_F64                  \
  ::telso::OperandSpec {              \
    ::telso::OperandKind::F64, {}, {} \
  }
#define TELSO_OP_STR                  \
  ::telso::OperandSpec {              \
    ::telso::OperandKind::Str, {}, {} \
  }
#define TELSO_OP_STDLIB                      \
  ::telso::OperandSpec {                     \
    ::telso::OperandKind::Enum, "Stdlib", {} \
  }
#define TELSO_OP_IDX(t)                                \
  ::telso::OperandSpec {                               \
    ::telso::OperandKind::Idx, #t, ::telso::TableId::t \
  }
#define TELSO_OPCODES(X)                                       \
  X(Number, TELSO_OP_F64)                                      \
  X(Bool, TELSO_OP_U8)                                         \
  X(Str, TELSO_OP_STR)                                         \
  X(None)                                                      \
  X(Unit)                                                      \
  X(Some)                                                      \
  X(LoadSlot, TELSO_OP_IDX(slots))                             \
  X(LoadDerive, TELSO_OP_IDX(derives))                         \
  X(LoadResource, TELSO_OP_IDX(resources))                     \
  X(LoadParam, TELSO_OP_U16)                                   \
  X(LoadItem, TELSO_OP_U16)                                    \
  X(LoadBound, TELSO_OP_U16)                                   \
  X(Field, TELSO_OP_U16)                                       \
  X(Record, TELSO_OP_IDX(types))                               \
  X(List, TELSO_OP_U32)                                        \
  X(Add)                                                       \
  X(Sub)                                                       \
  X(Mul)                                                       \
  X(Div)                                                       \
  X(Rem)                                                       \
  X(Neg)                                                       \
  X(Eq)                                                        \
  X(Ne)                                                        \
  X(Lt)                                                        \
  X(Le)                                                        \
  X(Gt)                                                        \
  X(Ge)                                                        \
  X(Not)                                                       \
  X(Concat)                                                    \
  X(Jump, TELSO_OP_U32)                                        \
  X(JumpIfFalse, TELSO_OP_U32)                                 \
  X(JumpIfNone, TELSO_OP_U32)                                  \
  X(Unwrap)                                                    \
  X(Call, TELSO_OP_STDLIB)                                     \
  X(StoreSlot, TELSO_OP_IDX(slots))                            \
  X(Command, TELSO_OP_STR, TELSO_OP_U16)                       \
  X(Pop)                                                       \
  X(BindLocal)                                                 \
  X(LoadLocal, TELSO_OP_U16)                                   \
  X(DropLocal)                                                 \
  X(Return)                                                    \
  X(Send, TELSO_OP_IDX(mutations), TELSO_OP_STR, TELSO_OP_U16) \
  X(Refresh, TELSO_OP_IDX(resources))                          \
  X(PendingResource, TELSO_OP_IDX(resources))                  \
  X(PendingMutation, TELSO_OP_IDX(mutations))                  \
  X(FailedResource, TELSO_OP_IDX(resources))                   \
  X(NativeProps, TELSO_OP_U32)                                 \
  X(LoadIndex, TELSO_OP_U16)                                   \
  X(Map, TELSO_OP_U32)                                         \
  X(Filter, TELSO_OP_U32)                                      \
  X(FailureResource, TELSO_OP_IDX(resources))                  \
  X(FailedMutation, TELSO_OP_IDX(mutations))                   \
  X(FailureMutation, TELSO_OP_IDX(mutations))                  \
  X(CurrentResource, TELSO_OP_IDX(resources))                  \
  X(MoreResource, TELSO_OP_IDX(resources))                     \
  X(RetryResource, TELSO_OP_IDX(resources))                    \
  X(HasMoreResource, TELSO_OP_IDX(resources))                  \
  X(CappedResource, TELSO_OP_IDX(resources))                   \
  X(PendingMoreResource, TELSO_OP_IDX(resources))              \
  X(FailedMoreResource, TELSO_OP_IDX(resources))               \
  X(FailureMoreResource, TELSO_OP_IDX(resources))

enum class Opcode : uint8_t {
#define TELSO_OPCODE_ENUM(name, ...) name,
  TELSO_OPCODES(TELSO_OPCODE_ENUM)
#undef TELSO_OPCODE_ENUM
};

inline constexpr uint8_t kOpcodeCount = 61;
static_assert(static_cast<uint8_t>(Opcode::FailureMoreResource) == kOpcodeCount - 1);

inline constexpr bool is_opcode(uint8_t byte) {
  return byte < kOpcodeCount;
}

// The operand kinds of an opcode, in order. `op` must be an opcode.
const OperandLayout& operand_layout(uint8_t op);
inline const OperandLayout& operand_layout(Opcode op) {
  return operand_layout(static_cast<uint8_t>(op));
}
std::string_view opcode_name(uint8_t op);
inline std::string_view opcode_name(Opcode op) {
  return opcode_name(static_cast<uint8_t>(op));
}

size_t operand_width(OperandKind kind);
// "U8", "U16", ..., "Enum(\"Stdlib\")", "Idx(\"slots\")".
// The loads of a resource's answer and of resource and mutation progress.
bool is_resource_read(Opcode op);
// Opcodes that work on the stack and the locals alone: constants, fields,
// records, lists, arithmetic, comparisons, concatenation, unwrapping and the
// locals' bookkeeping. They read no state and have no effect.
bool computes_from_stack(Opcode op);

std::string operand_kind_text(const OperandSpec& spec);
std::string_view operand_kind_name(OperandKind kind);

// One decoded instruction: operands widened to 64 bits without sign extension
// (an F64 keeps its bit pattern); unused operands are 0.
struct Instruction {
  Opcode op = Opcode::Return;
  uint64_t operands[3] = {0, 0, 0};
  size_t pc = 0;    // position of the opcode byte within the body
  size_t next = 0;  // position after the instruction
};

struct InstructionFault {
  enum class Kind : uint8_t { UnknownOpcode, Truncated } kind;
  size_t pc;
  uint8_t byte;
};

// Reads one instruction at `pos` of `body`; checks only the encoding.
struct DecodedInstruction {
  bool ok;
  Instruction instruction;
  InstructionFault fault;
};
DecodedInstruction decode_instruction(std::span<const uint8_t> body, size_t pos);

}  // namespace telso
