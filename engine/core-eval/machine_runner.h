// The machine behind the engine's two ways of running linked code: the
// descriptor's `evaluator` entry and the `CodeRunner` of code with a host of
// its own.
#pragma once

#include "engine/core-eval/code_runner.h"
#include "engine/core-eval/contract_links.h"

namespace telso {

// A top-level evaluation of `code` (the descriptor's `evaluator`).
RunOutcome evaluate_linked(const LinkedCode& code, const Plan& plan, EvalHost& host);

// Runs each body in a machine of its own, with a budget of its own and the
// derive depth the caller gives.
class MachineCodeRunner final : public CodeRunner {
 public:
  support::Result<Value, EvalError> run(const LinkedCode& code, const Plan& plan, EvalHost& host,
                                        std::uint64_t derive_depth) override;
};

}  // namespace telso
