// The limits plan code runs under, and the budget one evaluation shares
// between its top-level machine and every nested derive machine. The
// machine's top-level entry is the descriptor's `evaluator`; code with a
// host of its own runs through a `CodeRunner`.
#pragma once

#include <cstdint>

namespace telso {

struct EvalLimits {
  static constexpr std::uint64_t kTextBytes = 64ull << 20;       // per text built
  static constexpr std::uint64_t kValueNodes = 16'777'216;       // per built value
  static constexpr std::uint64_t kValueTextBytes = 64ull << 20;  // per built value
  static constexpr std::uint32_t kNesting = 64;                  // levels of a value
  static constexpr std::uint64_t kListSteps = 65'536;            // per evaluation
  static constexpr std::uint64_t kDeriveCalls = 65'536;          // per evaluation
  static constexpr std::uint32_t kDeriveDepth = 64;
};

// Created with both counters 0 by the top-level run, which owns it; nested
// derive runs count into the same record.
struct EvalBudget {
  std::uint64_t list_steps = 0;    // iterations started by Map and Filter
  std::uint64_t derive_calls = 0;  // derive bodies entered
};

}  // namespace telso
