// SimpleInlineScope: what every simple-inline call of one layout pass
// shares: the nodes the fast paths already failed for, the solver rows'
// support bytes and pools, the links to build solvers with, and the flag
// that the budget ran out.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "layout/api/solver.h"
#include "layout/api/solver_links.h"

namespace telso {

struct SimpleInlineScope {
  static constexpr std::size_t kPoolSize = 4;
  // Rows: 0 block, 1 flex, 2 grid.
  enum Support : std::uint8_t { kUnknown = 0, kNoFastPath = 1, kFastPath = 2 };

  std::unordered_set<NodeKey, NodeKeyHash> excluded;
  std::array<std::uint8_t, 3> support = {kUnknown, kUnknown, kUnknown};
  std::array<std::vector<std::unique_ptr<Solver>>, 3> pools;
  const SolverLinks* links = nullptr;
  SolverChooser* chooser = nullptr;
  bool budget_exhausted = false;
};

}  // namespace telso
