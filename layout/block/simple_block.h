// The block solver's fast answers: an empty box at once (`block_shortcut`),
// and a simple block container with its whole subtree laid out within one
// call (`block_simple_inline`), patching its previous answer where only a
// few children changed. Both give the fragments block flow gives, or
// decline (254) and leave no trace but the scope's excluded nodes and its
// budget flag.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "layout/api/simple_inline_scope.h"
#include "layout/api/solver.h"
#include "layout/block/box_sizes.h"

namespace telso::block {

ShortcutAnswer block_shortcut(const SolverQuestion& question, SolverContext& context,
                              StepBudget& budget);
ShortcutAnswer block_simple_inline(const SolverQuestion& question, SolverContext& context,
                                   SimpleInlineScope& scope, StepBudget& budget);

// Nested block containers are taken to this depth below the entry.
constexpr std::uint8_t kSimpleDepthLimit = 12;

// A container whose answer a later pass may patch: its own formatting
// context, a plain block of horizontal left-to-right flow, sized by its
// content alone in a space without fragments or floats.
bool is_patchable_container(const BoxSizes& sizes, const LayoutStyle& style, const Space& space,
                            bool independent);
// A child whose placement a patch may move without laying it out.
bool patchable_child_style(const LayoutStyle& style);
// Its fragment reaches nothing outside its margin box and the container's
// content box: what a patch needs to keep the container's overflow its
// border box.
bool child_stays_inside(const Fragment& child, const LayoutStyle& style, const FlowMargins& flow,
                        const Edges& margin, const ChildEntry& at, std::int32_t content_start,
                        std::int32_t content_inline);

// Whether the flex and grid rows may have fast paths for the children, and
// whether measured leaves can be answered within the call.
struct Support {
  bool flex = false;
  bool grid = false;
  bool leaves = false;
};
// A child the fast path can lay out within the call, at `depth` below the
// entry.
bool check_simple_block_child(TreeView& tree, NodeKey child, std::uint8_t depth, Support support);

// The children's held fragments, given back unless committed.
struct HeldFragments {
  LayoutStoreCell& store;
  std::vector<ChildEntry> entries;
  bool committed = false;
  explicit HeldFragments(LayoutStoreCell& cell) : store(cell) {}
  HeldFragments(const HeldFragments&) = delete;
  HeldFragments& operator=(const HeldFragments&) = delete;
  ~HeldFragments() {
    if (committed) return;
    for (const ChildEntry& e : entries) store.release_fragment(e.fragment);
  }
};

// The patch-record lists' lengths at entry, restored unless kept.
struct RecordMark {
  SimpleInlineScope& scope;
  std::size_t children = 0;
  std::size_t containers = 0;
  bool kept = false;
  explicit RecordMark(SimpleInlineScope& s) : scope(s) {
    if (scope.records) {
      children = scope.records->children.size();
      containers = scope.records->containers.size();
    }
  }
  RecordMark(const RecordMark&) = delete;
  RecordMark& operator=(const RecordMark&) = delete;
  ~RecordMark() {
    if (kept || !scope.records) return;
    scope.records->children.resize(children);
    scope.records->containers.resize(containers);
  }
};

// One fast-path call: the state the full layout and the column patch share.
class SimpleBlockCall {
 public:
  SimpleBlockCall(SolverContext& context, SimpleInlineScope& scope, StepBudget& budget,
                  QuestionKind kind)
      : context_(context), scope_(scope), budget_(budget), kind_(kind) {}

  // The container's committed fragment, or none when declined.
  std::optional<FragmentId> layout(NodeKey node, const Space& space, std::uint8_t depth);

  // A container being laid out or patched.
  struct Container {
    NodeKey node;
    const LayoutStyle* style = nullptr;
    const Space* space = nullptr;
    BoxSizes sizes;
    bool independent = false;
    std::int32_t content_inline = 0;
    std::optional<std::int32_t> block_basis;  // the children's
    std::uint8_t depth = 0;
    Support support;
  };
  // A laid-out or kept child: its held fragment and what the flow reads.
  struct Placed {
    FragmentId fragment = 0;
    std::shared_ptr<const Fragment> read;
    FlowMargins flow;
    bool kept = false;  // taken from the previous answer
  };

  // The space block flow gives an in-flow child with `margin` under the
  // candidate pair.
  Space child_space(const Container& c, const LayoutStyle& child, const Edges& margin,
                    std::int32_t positive, std::int32_t negative) const;
  // The child's answer: kept from `previous` when the child is unchanged
  // and it answered the same space, else laid out here (when
  // `may_lay_out`); held for the call.
  std::optional<Placed> solve_child(const Container& c, NodeKey child, const Space& space,
                                    std::optional<FragmentId> previous, bool may_lay_out);
  // Whether the child reports no margins of its own.
  bool own_context(NodeKey child, const LayoutStyle& style);
  bool unchanged(NodeKey child, FragmentId previous);
  void record_child(const Container& c, NodeKey child, const Placed& placed, std::uint64_t handle);

  SolverContext& context() { return context_; }
  SimpleInlineScope& scope() { return scope_; }
  StepBudget& budget() { return budget_; }
  QuestionKind kind() const { return kind_; }

 private:
  std::optional<FragmentId> lay_out_child(const Container& c, NodeKey child, const Space& space,
                                          std::optional<FragmentId> previous);
  std::optional<FragmentId> nested_block(const Container& c, NodeKey child, const Space& space,
                                         std::optional<FragmentId> previous);
  std::optional<FragmentId> pooled(std::size_t row, const SolverQuestion& q,
                                   std::optional<FragmentId> previous);
  std::optional<FragmentId> childless_block(const SolverQuestion& q);
  std::optional<FragmentId> positioned_only(const Container& c, std::span<const NodeKey> children);

  SolverContext& context_;
  SimpleInlineScope& scope_;
  StepBudget& budget_;
  QuestionKind kind_;
};

// The column patch: the container's previous answer (the scope's previous
// fragment) with the changed children laid out anew and the ones after them
// moved; none when no patch can be made, leaving nothing behind.
std::optional<FragmentId> patch_block_column(SimpleBlockCall& call,
                                             const SimpleBlockCall::Container& container,
                                             std::span<const NodeKey> children);

// Charges `units` when the budget holds them; a fast path that could not
// afford its work declined before doing it.
void charge_units(StepBudget& budget, std::uint64_t units);

}  // namespace telso::block
