/*
 * Runs linked code on a fresh machine and budget for each call. The runner starts at the caller's
 * derive depth and hands on the full result.
 */
#include "engine/core-eval/machine_runner.h"

#include "engine/core-eval/vm.h"

namespace telso {

RunOutcome evaluate_linked(const LinkedCode& code, const Plan& plan, EvalHost& host) {
  RunResult result = make_vm(code.instructions.data(), code.instructions.size(), plan, host);
  RunOutcome outcome;
  if (result.ok()) {
    outcome.value = std::move(result).value();
    return outcome;
  }
  // Only the error's kind and position cross over; its text, detail and cause are dropped.
  outcome.status = result.error().kind;
  outcome.pc = result.error().pc;
  return outcome;
}

support::Result<Value, EvalError> MachineCodeRunner::run(const LinkedCode& code, const Plan& plan,
                                                         EvalHost& host,
                                                         std::uint64_t derive_depth) {
  EvalBudget budget;
  Vm vm(code.instructions.data(), code.instructions.size(), plan, host, budget, derive_depth);
  return run_linked_code(vm);
}

}  // namespace telso
