// The answer a measured leaf (text or other host-measured content) gives a
// block or flex question: its intrinsic inline sizes, or its fragment in
// the space, measured through its `MeasuredLeaf`. The fast paths measure
// leaves with it, and the layout job's leaf answers are expected to be the
// same.
#pragma once

#include "layout/api/solver.h"
#include "support/result.h"

namespace telso::block {

support::Result<DoneAnswer, LayoutRefusal> measured_leaf_answer(const SolverQuestion& question,
                                                                TreeView& tree,
                                                                LayoutStoreCell& store);

// Whether the leaf's measurer lets a fast path measure it within its call.
bool fast_path_measures(TreeView& tree, NodeKey leaf);

}  // namespace telso::block
