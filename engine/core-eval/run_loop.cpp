// The run loop: one indirect call per instruction through the handler the
// linker stored, with the frames' continuations called at their ends.
#include "engine/core-eval/vm.h"

namespace telso {

RunResult run_linked_code(Vm& vm) {
  while (true) {
    // This test comes before the one for the end of the code, because a loop body may be the last
    // code and its frame must still be continued.
    if (vm.pc == vm.frame_end) {
      const LoopFrame& frame = vm.frames.back();
      if (frame.continuation(vm, vm.source_offset(vm.pc)) != EvalErrorKind::None) {
        return support::Err{std::move(vm.error)};
      }
      continue;
    }
    if (vm.pc >= vm.code_len) [[unlikely]] {
      EvalError none;
      none.kind = EvalErrorKind::NoResult;
      return support::Err{std::move(none)};
    }
    // pc moves on before the handler runs, so a handler that jumps can simply overwrite it.
    const LinkedInstruction& ins = vm.code[vm.pc++];
    const EvalErrorKind status = ins.handler(vm, ins);
    if (status != EvalErrorKind::None) [[unlikely]] {
      // kReturned is a status but not a failure: the result waits in vm.returned.
      if (status == kReturned) return std::move(vm.returned);
      return support::Err{std::move(vm.error)};
    }
  }
}

RunResult make_vm(const LinkedInstruction* code, std::uint64_t code_len, const Plan& plan,
                  EvalHost& host) {
  EvalBudget budget;
  Vm vm(code, code_len, plan, host, budget);
  return run_linked_code(vm);
}

RunResult run_derive_body(const LinkedInstruction* code, std::uint64_t code_len, const Plan& plan,
                          EvalHost& host, EvalBudget& budget, std::uint64_t derive_depth,
                          std::uint16_t scope_depth) {
  // Unlike make_vm, this takes the caller's budget and depths instead of starting fresh.
  Vm vm(code, code_len, plan, host, budget, derive_depth, scope_depth);
  return run_linked_code(vm);
}

}  // namespace telso
