/*
 * Steps take scripted answers from the front and are counted even after the script runs out.
 */
#include "engine/skeleton/fakes/fake_solver.h"

namespace telso::fakes {

SolverAnswer FakeSolver::step(SolverContext&, StepBudget&) {
  ++steps;
  if (answers.empty()) {
    SolverAnswer done;
    done.tag = SolverAnswer::Tag::Done;
    return done;
  }
  SolverAnswer a = answers.front();
  answers.pop_front();
  return a;
}

}  // namespace telso::fakes
