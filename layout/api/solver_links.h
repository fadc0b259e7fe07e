// SolverLinks: the layout store's eight solver constructors, in order block,
// flex, grid, table, sticky, columns, shapes, balance; and the solver choice
// map the driver fills and the store's chooser reads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "layout/api/ids.h"
#include "layout/api/layout_refusal.h"
#include "layout/api/solver.h"
#include "layout/api/space.h"
#include "support/result.h"

namespace telso {

// Given the question about the node (its key included); answers the new
// solver or the refusal.
using SolverConstructor =
    std::function<support::Result<std::unique_ptr<Solver>, LayoutRefusal>(const SolverQuestion&)>;

// Answers a question about a measured leaf within a fast path's call, as
// the layout store answers the leaf when it is asked.
using LeafAnswerer = std::function<support::Result<DoneAnswer, LayoutRefusal>(
    const SolverQuestion&, TreeView&, LayoutStoreCell&)>;

struct SolverLinks {
  enum class Slot : std::uint8_t { Block, Flex, Grid, Table, Sticky, Columns, Shapes, Balance };
  static constexpr std::array<std::string_view, 8> kNames = {
      "block", "flex", "grid", "table", "sticky", "columns", "shapes", "balance"};

  std::array<SolverConstructor, 8> constructors;
  // The fast paths take a measured leaf only through it; without one they
  // decline a box holding such a leaf.
  LeafAnswerer leaf_answer;

  // The block and flex solvers as given; the other six refuse with
  // UnlinkedSolver and their name, building nothing.
  static SolverLinks with(SolverConstructor block, SolverConstructor flex) {
    SolverLinks links;
    links.constructors[0] = std::move(block);
    links.constructors[1] = std::move(flex);
    for (std::size_t i = 2; i < kNames.size(); ++i) {
      const std::string_view name = kNames[i];
      links.constructors[i] =
          [name](const SolverQuestion&) -> support::Result<std::unique_ptr<Solver>, LayoutRefusal> {
        return support::Err{LayoutRefusal::unlinked_solver(name)};
      };
    }
    return links;
  }

  support::Result<std::unique_ptr<Solver>, LayoutRefusal> make(
      Slot slot, const SolverQuestion& question) const {
    return constructors[static_cast<std::size_t>(slot)](question);
  }
  // The constructor of the question's context kind.
  support::Result<std::unique_ptr<Solver>, LayoutRefusal> make(
      const SolverQuestion& question) const {
    return constructors[static_cast<std::size_t>(question.context)](question);
  }
};

// How the driver chose to lay out one node: by a compound-control solver,
// in which context (1 flex, 2 grid, anything else block), and whether the
// control is sized to its content (measured at max-content, then at
// min-content when that does not fit).
struct SolverChoice {
  bool compound = false;
  std::uint8_t context_kind = 0;
  bool measuring = false;
};

// With a seed of its own a map's buckets are not predictable from the keys
// (the driver's solver choice map takes the process's seed).
struct NodeKeyHash {
  std::uint64_t seed = 0;
  std::size_t operator()(NodeKey key) const {
    const std::uint64_t word = static_cast<std::uint64_t>(key.generation) << 32 | key.index;
    if (seed == 0) return std::hash<std::uint64_t>()(word);
    return static_cast<std::size_t>(space_finish(word ^ seed));
  }
};

using SolverChoiceMap = std::unordered_map<NodeKey, SolverChoice, NodeKeyHash>;

}  // namespace telso
