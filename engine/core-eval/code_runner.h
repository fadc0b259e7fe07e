// CodeRunner: how code that builds a host of its own (region rendering, row
// instantiation, component derives) runs linked plan code in a machine of its
// own: an empty stack with room for 16 values, a budget of its own, and the
// derive depth the caller gives.
#pragma once

#include <cstdint>

#include "engine/core-eval/eval_host.h"

namespace telso {

class CodeRunner {
 public:
  virtual ~CodeRunner() = default;
  virtual support::Result<Value, EvalError> run(const LinkedCode& code, const Plan& plan,
                                                EvalHost& host, std::uint64_t derive_depth) = 0;
};

}  // namespace telso
