/*
 * Turns a body of bytecode into an array of instructions that each hold a handler, one packed
 * operand and the source offset used in errors. The first pass decodes in order and packs
 * operands; jump targets are still byte offsets then, so their positions are noted. The second
 * pass, which needs the complete array, turns those offsets into instruction indexes. The first
 * failure ends the linking with its text.
 */
#include "engine/core-eval/link_body.h"

#include <algorithm>

#include "engine/core-eval/handlers.h"
#include "plan/builtin_names.h"
#include "plan/opcode.h"

namespace telso {
namespace {

// Map and Filter count as jumps because their operand is the offset where their body ends.
bool is_jump(Opcode op) {
  return op == Opcode::Jump || op == Opcode::JumpIfFalse || op == Opcode::JumpIfNone ||
         op == Opcode::Map || op == Opcode::Filter;
}

}  // namespace

support::Result<LinkedCode, std::string> link_body(const Plan&, std::span<const std::uint8_t> body,
                                                   std::span<const BuiltinLink> builtins) {
  LinkedCode code;
  std::vector<std::size_t> fixups;
  std::size_t pos = 0;
  while (pos < body.size()) {
    const DecodedInstruction decoded = decode_instruction(body, pos);
    if (!decoded.ok) {
      return support::Err{
          eval_error_debug(eval_error_at(EvalErrorKind::Malformed, decoded.fault.pc))};
    }
    const Instruction& in = decoded.instruction;
    LinkedInstruction out;
    out.pc = in.pc;
    out.handler = opcode_handler(in.op);
    switch (in.op) {
      case Opcode::Ne:
        out.operand = 1;
        break;
      case Opcode::Eq:
        out.operand = 0;
        break;
      case Opcode::Call: {
        const std::uint64_t id = in.operands[0];
        if (id >= kBuiltinCount) return support::Err{std::string("invalid roster operand")};
        // An id past the end of `builtins` gets an empty link, so a short or missing table reports
        // the builtin by name.
        const BuiltinLink link = id < builtins.size() ? builtins[id] : BuiltinLink{};
        if (!link.handler) {
          return support::Err{"stdlib." + std::string(builtin_name(static_cast<std::uint8_t>(id)))};
        }
        out.handler = link.handler;
        out.operand = link.arity;
        break;
      }
      case Opcode::Command:
        out.operand = (in.operands[0] << 16) | in.operands[1];
        break;
      case Opcode::Send: {
        // Each id must fit the 24 bits it gets in the packed operand.
        constexpr std::uint64_t kLimit = 1ull << 24;
        if (in.operands[0] >= kLimit || in.operands[1] >= kLimit) {
          return support::Err{std::string("send.operand-range")};
        }
        out.operand = (in.operands[0] << 40) | (in.operands[1] << 16) | in.operands[2];
        break;
      }
      default:
        out.operand = in.operands[0];
        if (is_jump(in.op)) fixups.push_back(code.instructions.size());
        break;
    }
    code.instructions.push_back(out);
    pos = in.next;
  }
  for (std::size_t index : fixups) {
    LinkedInstruction& ins = code.instructions[index];
    const std::uint64_t target = ins.operand;
    // Refusing the instruction's own offset too means linked code can only move forward.
    if (target <= ins.pc) return support::Err{"backward jump at " + std::to_string(target)};
    // The end of the body has no instruction; it maps to the index one past the last.
    if (target == body.size()) {
      ins.operand = code.instructions.size();
      continue;
    }
    auto found =
        std::lower_bound(code.instructions.begin(), code.instructions.end(), target,
                         [](const LinkedInstruction& i, std::uint64_t t) { return i.pc < t; });
    // Offsets rise through the array, so the search is valid; a different `pc` means the target
    // falls inside an instruction.
    if (found == code.instructions.end() || found->pc != target) {
      return support::Err{"invalid jump target " + std::to_string(target)};
    }
    ins.operand = static_cast<std::uint64_t>(found - code.instructions.begin());
  }
  code.instructions.shrink_to_fit();
  return code;
}

}  // namespace telso
