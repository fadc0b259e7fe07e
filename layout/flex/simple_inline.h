// The simple inline path: lays out a simple flex container and its whole
// subtree within one call, without handing a question per child back to
// the layout job, or declines and leaves no trace.
#pragma once

#include <cstdint>
#include <optional>

#include "layout/api/simple_inline_scope.h"
#include "layout/api/solver.h"

namespace telso::flex {

// How deep nested flex containers may go, and whether this call is one.
struct SimpleInlineControl {
  std::uint8_t depth = 32;
  bool nested = false;
};

// 0 accept, 1 decline for a lasting reason, 2 decline for this call.
enum class ChildVerdict : std::uint8_t { Accept = 0, Lasting = 1, Decline = 2 };

// The container's own conditions, whatever its space.
bool simple_container_accepts(TreeView& tree, NodeKey node);
ChildVerdict check_inline_child(TreeView& tree, NodeKey child, const LayoutStyle& container,
                                std::uint8_t depth);
ChildVerdict check_positioned_child(TreeView& tree, NodeKey child, std::uint8_t depth);

// A child's answer within the call, as the simple inline path gives it
// (leaves measured, nested containers by their fast paths), or none.
std::optional<DoneAnswer> answer_in_call(const SolverQuestion& question, SolverContext& context,
                                         SimpleInlineScope& scope, StepBudget& budget,
                                         std::uint8_t depth);

// The container's committed fragment, or none when declined.
std::optional<FragmentId> simple_inline_enter(const SolverQuestion& question,
                                              SolverContext& context, SimpleInlineScope& scope,
                                              StepBudget& budget, SimpleInlineControl control);

}  // namespace telso::flex
