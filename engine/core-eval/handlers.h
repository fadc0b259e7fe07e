// The opcode handlers the linker stores in linked instructions, and the
// steps they share with the iteration and native-property handlers.
#pragma once

#include <cstdint>

#include "engine/core-eval/vm.h"
#include "plan/opcode.h"

namespace telso {

// The handler of `op`; none for Call, whose handler is the builtin's own.
// Ne links to the Eq handler with operand 1.
InstructionHandler opcode_handler(Opcode op);

namespace handlers {

EvalErrorKind map(Vm& vm, const LinkedInstruction& ins);
EvalErrorKind filter(Vm& vm, const LinkedInstruction& ins);
EvalErrorKind native_props(Vm& vm, const LinkedInstruction& ins);

inline EvalErrorKind underflow(Vm& vm, const LinkedInstruction& ins) {
  return vm.fail_at(EvalErrorKind::StackUnderflow, ins.pc);
}
inline EvalErrorKind type_mismatch(Vm& vm, const LinkedInstruction& ins, Opcode op) {
  return vm.fail_at(EvalErrorKind::TypeMismatch, ins.pc, static_cast<std::uint8_t>(op));
}

// The forward-jump check: a target at or after the next instruction and, while
// a frame is open, at or before its end.
inline bool jump_allowed(const Vm& vm, std::uint64_t target) {
  return target >= vm.pc && target <= vm.frame_end;
}
inline EvalErrorKind bad_jump(Vm& vm, const LinkedInstruction& ins, std::uint64_t target) {
  return vm.fail_at(EvalErrorKind::BadJump, ins.pc, vm.source_offset(target));
}

}  // namespace handlers
}  // namespace telso
