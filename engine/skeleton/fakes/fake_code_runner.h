// FakeCodeRunner: runs a script in place of linked code, so that a test can
// make "plan code" read through the host it was given; every run recorded.
#pragma once

#include <functional>
#include <vector>

#include "engine/core-eval/code_runner.h"

namespace telso::fakes {

class FakeCodeRunner final : public CodeRunner {
 public:
  struct Run {
    std::size_t instructions = 0;
    std::uint64_t derive_depth = 0;
  };
  using Script = std::function<support::Result<Value, EvalError>(EvalHost&)>;

  // Without a script a run answers Unit.
  Script script;
  std::vector<Run> runs;

  support::Result<Value, EvalError> run(const LinkedCode& code, const Plan&, EvalHost& host,
                                        std::uint64_t derive_depth) override;
};

}  // namespace telso::fakes
