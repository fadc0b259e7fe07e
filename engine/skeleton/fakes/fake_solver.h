// FakeSolver: answers its steps from a script, then Done.
#pragma once

#include <deque>

#include "layout/api/solver.h"

namespace telso::fakes {

class FakeSolver final : public Solver {
 public:
  std::deque<SolverAnswer> answers;
  int steps = 0;

  SolverAnswer step(SolverContext&, StepBudget&) override;
};

}  // namespace telso::fakes
