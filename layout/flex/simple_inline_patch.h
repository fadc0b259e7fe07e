// The simple inline path's patch: a long flex column laid out again after a
// few of its children changed keeps its previous placements, lays out the
// changed children anew and moves the ones after them by the change.
#pragma once

#include <cstdint>
#include <optional>

#include "layout/api/simple_inline_scope.h"
#include "layout/api/solver.h"

namespace telso::flex {

// The container's new committed fragment, or none (nothing left behind but
// the scope's budget flag when the budget was short).
std::optional<FragmentId> simple_inline_patch(const SolverQuestion& question,
                                              SolverContext& context, SimpleInlineScope& scope,
                                              StepBudget& budget, std::uint8_t depth);

}  // namespace telso::flex
