// SimpleInlineScope: what every simple-inline call of one layout pass
// shares: the nodes the fast paths already failed for, the solver rows'
// support bytes and pools, the links to build solvers with, the flag that
// the budget ran out, the previous answer of the box being laid out, and
// the patch records.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "layout/api/solver.h"
#include "layout/api/solver_links.h"

namespace telso {

// A child a fast path placed: laid out anew (answer kind 1) or taken from
// an earlier answer (0), under its container's record handle.
struct ChildPatchRecord {
  std::uint64_t answer_kind = 0;
  std::uint64_t nested_handle = 0;
  NodeKey container;
  std::uint64_t container_handle = 0;
  NodeKey child;
  FragmentId fragment = 0;
  SpaceId space = 0;
  ContextKind context = ContextKind::Block;
  friend bool operator==(const ChildPatchRecord&, const ChildPatchRecord&) = default;
};

// A container whose new answer a later pass may patch.
struct ContainerPatchRecord {
  NodeKey container;
  FragmentId fragment = 0;
  std::uint64_t handle = 0;
  friend bool operator==(const ContainerPatchRecord&, const ContainerPatchRecord&) = default;
};

struct PatchRecords {
  std::vector<ChildPatchRecord> children;
  std::vector<ContainerPatchRecord> containers;
  // The handles of the containers recorded by the previous pass.
  std::unordered_map<NodeKey, std::uint64_t, NodeKeyHash> handles;
  std::uint64_t counter = 0;
  std::uint64_t last_handle = 0;

  // The next handle: never 0, wrapping to 1 after the largest.
  std::uint64_t take_handle() {
    counter = counter == UINT64_MAX ? 1 : counter + 1;
    return counter;
  }
};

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
  // The previous answer of the box the call lays out, when there is one to
  // patch; each nested call sees its own box's.
  std::optional<FragmentId> previous;
  // Kept when present.
  std::optional<PatchRecords> records;
};

}  // namespace telso
