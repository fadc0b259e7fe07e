// The leaf solver: lays out a childless box whose content a host measurer
// sizes, from its style and the question's space, and the per-node cache of
// measurements that lets later questions reuse them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "layout/api/leaf_answer.h"
#include "layout/api/solver.h"
#include "layout/api/tree_view.h"
#include "layout/tree/paged_map.h"

namespace telso {

// One entry per node: the last measurement without an inline
// constraint and the last one with it, valid for one content stamp and
// measure key.
struct LeafMeasureEntry {
  struct Unconstrained {
    std::int32_t min_content = 0;
    std::int32_t max_content = 0;
    std::int32_t block_size = 0;
    std::optional<std::int32_t> baseline;
    std::optional<std::int32_t> block_constraint;
  };
  struct FixedInline {
    std::int32_t inline_constraint = 0;
    std::int32_t block_size = 0;
    std::optional<std::int32_t> baseline;
    std::optional<std::int32_t> block_constraint;
  };
  bool valid = false;
  std::uint64_t stamp = 0;
  std::uint64_t measure_key = 0;
  std::optional<Unconstrained> unconstrained;
  std::optional<FixedInline> fixed_inline;
};

class LeafMeasureCache {
 public:
  LeafMeasureEntry* find(NodeKey node) { return map_.find(node_map_key(node)); }
  LeafMeasureEntry& entry(NodeKey node);
  void erase(NodeKey node) { map_.take(node_map_key(node)); }
  std::uint64_t live() const { return map_.live(); }

 private:
  PagedMap<LeafMeasureEntry> map_;
};


// Before a layout question about a fixed-size cell or a text leaf is routed:
// an in-flow leaf without a definite preferred width under a block parent
// is given the available inline size as its fixed size. Refuses an
// unresolvable preferred width.
std::optional<LayoutRefusal> leaf_precheck(TreeView& tree, NodeKey node, Space& space);

class LeafSolver final : public Solver {
 public:
  // With a cache, measurements are looked up and remembered under the
  // node's `changed_turn`.
  LeafSolver(const SolverQuestion& question, LeafMeasureCache* cache)
      : question_(question), cache_(cache) {}
  SolverAnswer step(SolverContext& context, StepBudget& budget) override;

 private:
  SolverQuestion question_;
  LeafMeasureCache* cache_;
};

}  // namespace telso
