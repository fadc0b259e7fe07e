/*
 * Lays out simple block columns within a single call instead of through stepped questions. The
 * entry points filter the question; SimpleBlockCall::layout then resolves the container's sizes,
 * tries a patch of the previous answer, and otherwise places the children one after another, each
 * one kept or laid out anew by solve_child. Nested columns come back into layout one level deeper.
 * An empty result at any point means the fast path gives up, so records and held fragments stay
 * provisional until they are marked just before the commit. The scope's previous fragment and
 * budget flag are shared by all levels and are saved and restored around nested calls.
 */
#include "layout/block/simple_block.h"

#include <algorithm>
#include <limits>

#include "layout/block/block_solver.h"
#include "layout/block/measured_leaf.h"
#include "support/check.h"

namespace telso::block {
namespace {

bool plain_alignment(AlignmentPair p) {
  return p.kind == 0 && p.value <= 2;
}

// Content alignments that move the content: block flow shifts it.
bool shifts_content(std::uint8_t code) {
  return code == 3 || code == 5 || code == 6 || code == 8 || code == 9;
}

bool any_auto_margin(const LayoutStyle& s) {
  for (const StyleLength& m : s.margin)
    if (m.tag == StyleLength::Tag::Auto) return true;
  return false;
}

bool horizontal_ltr(const LayoutStyle& s) {
  return s.writing_mode == 0 && s.direction == 0;
}

// Visible or clip on both axes.
bool plain_overflow(const LayoutStyle& s) {
  return (s.overflow[0] == 0 || s.overflow[0] == 2) && (s.overflow[1] == 0 || s.overflow[1] == 2);
}

bool is_measured_leaf(const TreeView::NodeViewRecord& view) {
  return view.has_measurer && view.children.empty();
}

std::int32_t clamp_to(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  return std::max(std::min(v, hi), lo);
}

// A chooser that takes the node lays it out its own way; the fast path
// leaves it alone.
bool chooser_takes(SimpleInlineScope& scope, const SolverQuestion& q) {
  if (!scope.chooser) return false;
  // Built only to learn whether the chooser would take the node, then dropped. Any code but
  // kNotHandled counts as taking it, a decline included.
  std::unique_ptr<Solver> made;
  return scope.chooser->construct(q, made).code != ShortcutAnswer::kNotHandled;
}

// The looser test, for a column that has a previous answer. It ignores depth, scrolling and aspect
// ratio, since an unchanged child may keep its fragment without being laid out; layout() asks
// check_simple_block_child before such a child is laid out anew.
bool check_patchable_child(TreeView& tree, NodeKey child) {
  const TreeView::NodeViewRecord view = tree.node_view(child);
  const LayoutStyle& s = *view.style;
  return s.position_type <= 1 && s.float_side == 0 && s.clear == 0 && horizontal_ltr(s) &&
         !s.multi_column && plain_alignment(s.inline_self_alignment) && !view.has_text &&
         !any_auto_margin(s) && (*view.summary)[StyleSummary::kInvalid] == 0 &&
         (s.display == 2 || s.display == 5 || s.display == 7 || s.display == 9);
}

// The space's parts the fast paths do not serve: a fragmentation record or
// word, a clearance floor, floats, another writing mode or direction.
bool plain_space(const Space& s) {
  return !s.inline_range && !s.second_value && !s.fragmentation_marker && !s.exclusions &&
         !s.clearance_floor && s.writing_mode == 0 && s.direction == 0;
}

}  // namespace

// Tells whether the fast path can lay the child out itself at this depth with the given support.
// The style must be plain first; after that the display decides which further conditions hold.
bool check_simple_block_child(TreeView& tree, NodeKey child, std::uint8_t depth, Support support) {
  const TreeView::NodeViewRecord view = tree.node_view(child);
  const LayoutStyle& s = *view.style;
  if (s.position_type > 1 || s.float_side != 0 || s.clear != 0 || !horizontal_ltr(s) ||
      s.multi_column || !plain_alignment(s.inline_self_alignment) || view.has_text ||
      any_auto_margin(s) || has_inline_keyword(s) || (*view.summary)[StyleSummary::kInvalid] != 0)
    return false;
  const bool leaf = view.children.empty();
  const bool measured = is_measured_leaf(view);
  switch (s.display) {
    case 2:
      if (s.has_aspect_ratio || is_scroll_container(s) || !plain_overflow(s)) return false;
      if (!leaf) {
        const std::uint8_t a = s.align_content;
        // The child would lay out its own children one level deeper, hence depth + 1 against the
        // limit.
        return depth + 1 < kSimpleDepthLimit && !view.has_measurer &&
               plain_alignment(s.item_alignment) &&
               (a == 0 || a == 1 || a == 2 || a == 4 || a == 7 || a == 10 || a == 11);
      }
      // An empty box without a measurer always passes. For a measured leaf the measurer is asked
      // last, only when support and box kind already allow it.
      return !measured || (support.leaves && s.box_kind != 1 && s.box_kind != 3 &&
                           fast_path_measures(tree, child));
    case 5:
    case 7:
    case 9: {
      // Display 5 depends on the flex support, displays 7 and 9 on the grid support.
      const bool row = s.display == 5 ? support.flex : support.grid;
      return row && depth + 1 < kSimpleDepthLimit && !leaf && !view.has_measurer &&
             !is_scroll_container(s) && !s.has_aspect_ratio;
    }
    default:
      return false;
  }
}

void charge_units(StepBudget& budget, std::uint64_t units) {
  // A charge larger than what is left takes nothing, so the unsigned remainder cannot wrap. Past
  // this test the units fit into 32 bits, which makes the cast below exact.
  if (budget.remaining < units) return;
  budget.remaining -= static_cast<std::uint32_t>(units);
  const std::uint64_t used = budget.used + units;
  // The running total stops at the largest 32-bit value instead of wrapping.
  budget.used = used > std::numeric_limits<std::uint32_t>::max()
                    ? std::numeric_limits<std::uint32_t>::max()
                    : static_cast<std::uint32_t>(used);
}

// The height of a patched column is worked out from its last child alone. That holds only when no
// block size, maximum or larger minimum decides it, and when the container is independent, so that
// no child margin passes out through its edges.
bool is_patchable_container(const BoxSizes& sizes, const LayoutStyle& style, const Space& space,
                            bool independent) {
  return independent && !is_scroll_container(style) && style.display == 2 &&
         horizontal_ltr(style) && !style.has_aspect_ratio && !style.multi_column &&
         !shifts_content(style.align_content) && plain_alignment(style.item_alignment) &&
         plain_space(space) && sizes.max_block == kNoMaximum && !sizes.block_size &&
         sizes.inline_size && !sizes.inline_transferred_auto_min &&
         sizes.min_block == sizes.block_edges;
}

// Only position type 0 is allowed: the placement of a relatively positioned child includes its
// offset, while the patch reads a placement's y as the child's place in the flow.
bool patchable_child_style(const LayoutStyle& s) {
  return (s.display == 2 || s.display == 5 || s.display == 7) && s.position_type == 0 &&
         s.float_side == 0 && s.clear == 0 && horizontal_ltr(s) && !any_auto_margin(s) &&
         plain_alignment(s.inline_self_alignment);
}

// Children that pass this let the patch set the container's overflow to its border box without
// collecting their bounds again.
bool child_stays_inside(const Fragment& f, const LayoutStyle& style, const FlowMargins& flow,
                        const Edges& margin, const ChildEntry& at, std::int32_t content_start,
                        std::int32_t content_inline) {
  if (flow.collapses_through || !f.positioned.empty() || f.exclusions || f.scroll_area ||
      margin[0] < 0 || margin[2] < 0)
    return false;
  const bool visible_x = style.overflow[0] == 0;
  // Added in 64 bits, so the sums cannot overflow. On an axis that is not visible the child's own
  // box counts in place of its overflow. With content starting at 10, a visible child at x 10
  // whose overflow begins at -4 reaches 6 and fails.
  const std::int64_t left = std::int64_t{at.x} + (visible_x ? f.overflow.x : 0);
  const std::int64_t right = left + (visible_x ? f.overflow.width : f.width);
  if (left < content_start || right > std::int64_t{content_start} + content_inline) return false;
  if (style.overflow[1] == 0 &&
      (f.overflow.y < 0 || std::int64_t{f.overflow.y} + f.overflow.height > f.height))
    return false;
  return true;
}

// Answers at once for an empty plain block and leaves everything else to the ordinary path by
// returning an unhandled answer.
ShortcutAnswer block_shortcut(const SolverQuestion& question, SolverContext& context,
                              StepBudget& budget) {
  if (question.kind == QuestionKind::Intrinsic) return {};
  const Space& space = question.space;
  if (!space.leaves_drop_fragmentation || space.inline_range || space.second_value ||
      space.writing_mode != 0)
    return {};
  const TreeView::NodeViewRecord view = context.tree.node_view(question.node);
  const LayoutStyle& s = *view.style;
  if (s.display != 2 || s.writing_mode != 0 || s.has_aspect_ratio || s.multi_column ||
      is_scroll_container(s) || has_inline_keyword(s) || !view.children.empty() || view.has_text ||
      view.has_measurer)
    return {};
  // A box without children has no flow: block flow finishes it without a
  // question, within a few of its own steps.
  BlockSolver solver(question);
  // The solver works on a budget of its own; the caller's is charged once, whatever the outcome.
  StepBudget own{BlockSolver::kStepLimit, 0};
  const SolverAnswer a = solver.step(context, own);
  budget.charge();
  if (a.tag == SolverAnswer::Tag::Done && a.done.kind == DoneAnswer::Kind::Fragment)
    return ShortcutAnswer::handled(a.done.fragment);
  // Only an invalid length is passed on as a refusal. Any other result falls through as not
  // handled.
  if (a.tag == SolverAnswer::Tag::Refused && a.refusal.tag == LayoutRefusal::Tag::InvalidLength)
    return ShortcutAnswer::declined(a.refusal);
  return {};
}

// Starts the fast path at depth 0. A node already excluded, or one the chooser takes, is turned
// away before anything is laid out.
ShortcutAnswer block_simple_inline(const SolverQuestion& question, SolverContext& context,
                                   SimpleInlineScope& scope, StepBudget& budget) {
  if (question.kind == QuestionKind::Intrinsic) return {};
  if (scope.support[0] == SimpleInlineScope::kNoFastPath) return {};
  if (scope.excluded.contains(question.node) || chooser_takes(scope, question)) return {};
  SimpleBlockCall call(context, scope, budget, question.kind);
  const std::optional<FragmentId> id = call.layout(question.node, question.space, 0);
  if (!id) return {};
  return ShortcutAnswer::handled(*id);
}

// A measured leaf counts as a context of its own even where its style does not make it one.
bool SimpleBlockCall::own_context(NodeKey child, const LayoutStyle& style) {
  return establishes_independent_context(style) ||
         (context_.tree.node_has_measurer(child) && context_.tree.node_children(child).empty());
}

bool SimpleBlockCall::unchanged(NodeKey child, FragmentId previous) {
  return context_.store.node_unchanged_since(child, previous);
}

// Builds the space a child is laid out in. It must come out the same for the same inputs, because
// solve_child and the column patch compare it with the one a kept fragment was laid out in.
Space SimpleBlockCall::child_space(const Container& c, const LayoutStyle& child,
                                   const Edges& margin, std::int32_t positive,
                                   std::int32_t negative) const {
  Space s;
  s.inline_basis = c.content_inline;
  s.block_basis = c.block_basis;
  // Margins narrow the availability but not the basis: 300 of content with side margins of 10 and
  // 20 leaves 270, while inline_basis stays 300. Margins wider than the content leave 0.
  s.inline_available = {SpaceAvailable::Kind::Definite,
                        std::max(sub(sub(c.content_inline, margin[3]), margin[1]), 0)};
  if (c.block_basis)
    s.block_available = {SpaceAvailable::Kind::Definite, *c.block_basis};
  else
    s.block_available = {SpaceAvailable::Kind::MaxContent, 0};
  s.direction = child.direction;
  s.writing_mode = child.writing_mode;
  s.measure_key = c.space->measure_key;
  // These two fields carry the positive and negative margins still pending before the child. A
  // nested layout() reads them back as its starting margins.
  s.fragmentation_offset = positive;
  s.fragmentation_extent = negative;
  return s;
}

void SimpleBlockCall::record_child(const Container& c, NodeKey child, const Placed& placed,
                                   std::uint64_t handle) {
  if (!scope_.records) return;
  ChildPatchRecord r;
  // 0 marks a fragment kept from before, 1 one that was laid out anew.
  r.answer_kind = placed.kept ? 0 : 1;
  r.container = c.node;
  r.container_handle = handle;
  r.child = child;
  r.fragment = placed.fragment;
  r.space = placed.read->space;
  r.context = context_kind_of_display(context_.tree.node_style(child).display);
  scope_.records->children.push_back(r);
}

// Gets a fragment for the child, either the previous one or a new one, together with its flow
// margins. A returned answer comes with one hold on the fragment, which the caller has to take
// over.
std::optional<SimpleBlockCall::Placed> SimpleBlockCall::solve_child(
    const Container& c, NodeKey child, const Space& space, std::optional<FragmentId> previous,
    bool may_lay_out) {
  Placed placed;
  LayoutStoreCell& store = context_.store;
  if (previous) {
    const std::shared_ptr<const Fragment> before = store.fragment_read(*previous);
    // Both tests are needed: the child must not have changed since, and its old fragment must also
    // be valid in the new space, which differs when, say, the margins carried into it do.
    if (unchanged(child, *previous) &&
        store.fragment_in_space(*previous, space, context_.tree.node_subtree_summary(child))) {
      // A kept fragment gets a hold of its own, so that callers can treat it just like a new one.
      store.retain_fragment(*previous);
      placed.fragment = *previous;
      placed.read = before;
      placed.kept = true;
    } else if (before->node != child) {
      // The entry belongs to another child, so it is no starting point for this one. A changed
      // child with the right node keeps its previous fragment, from which a nested column can be
      // patched.
      previous.reset();
    }
  }
  if (!placed.kept) {
    // A child that passed only the looser test may be kept but not laid out.
    if (!may_lay_out) return std::nullopt;
    const std::optional<FragmentId> id = lay_out_child(c, child, space, previous);
    if (!id) return std::nullopt;
    placed.fragment = *id;
    placed.read = store.fragment_read(*id);
  }
  // Positioned boxes travelling up would need the flow's containing blocks.
  if (!placed.read->positioned.empty()) {
    // The caller learns of the fragment only through a returned answer, so the hold ends here.
    store.release_fragment(placed.fragment);
    return std::nullopt;
  }
  const LayoutStyle& style = context_.tree.node_style(child);
  placed.flow = child_flow_margins(*placed.read, own_context(child, style),
                                   add(space.fragmentation_offset, space.fragmentation_extent));
  return placed;
}

std::optional<FragmentId> SimpleBlockCall::lay_out_child(const Container& c, NodeKey child,
                                                         const Space& space,
                                                         std::optional<FragmentId> previous) {
  TreeView& tree = context_.tree;
  const TreeView::NodeViewRecord view = tree.node_view(child);
  SolverQuestion q;
  q.kind = kind_;
  q.space = space;
  q.node = child;
  q.context = context_kind_of_display(view.style->display);
  // Tested before the childless case, since a measured leaf has no children either. The links are
  // not checked here: such a leaf arrives only after support.leaves was seen, and layout() sets
  // that only when links and leaf answer exist.
  if (is_measured_leaf(view)) {
    auto r = scope_.links->leaf_answer(q, tree, context_.store);
    if (!r.ok()) return std::nullopt;
    return r->fragment;
  }
  // Comes before the display test, so the nested path below always has children to place.
  if (view.children.empty()) return childless_block(q);
  if (view.style->display == 2) return nested_block(c, child, space, previous);
  return pooled(q.context == ContextKind::Flex ? 1 : 2, q, previous);
}

std::optional<FragmentId> SimpleBlockCall::childless_block(const SolverQuestion& q) {
  BlockSolver solver(q);
  SolverContext c(context_.tree, context_.store, q.node);
  // One step has to finish the box; a pending answer counts as failure. The shared budget is not
  // charged here, as the container's charge counts each in-flow child.
  StepBudget own{BlockSolver::kStepLimit, 0};
  const SolverAnswer a = solver.step(c, own);
  if (a.tag != SolverAnswer::Tag::Done || a.done.kind != DoneAnswer::Kind::Fragment)
    return std::nullopt;
  return a.done.fragment;
}

std::optional<FragmentId> SimpleBlockCall::nested_block(const Container& c, NodeKey child,
                                                        const Space& space,
                                                        std::optional<FragmentId> previous) {
  if (scope_.excluded.contains(child)) return std::nullopt;
  const std::optional<FragmentId> saved = scope_.previous;
  const bool exhausted = scope_.budget_exhausted;
  scope_.previous = previous;
  // Cleared so that afterwards the flag tells whether this nested call ran out of budget. The
  // outer value is merged back in below, so an earlier exhaustion is not forgotten.
  scope_.budget_exhausted = false;
  const std::uint8_t depth = static_cast<std::uint8_t>(c.depth + 1);
  const std::optional<FragmentId> id = layout(child, space, depth);
  const bool for_budget = scope_.budget_exhausted;
  scope_.previous = saved;
  scope_.budget_exhausted = exhausted || for_budget;
  // Excluding a node keeps the fast path from trying it again through this scope. A failure for
  // lack of budget says nothing about the node, and one in a min-content space is not held against
  // it either.
  if (!id && !for_budget && depth < kSimpleDepthLimit &&
      space.inline_available.kind != SpaceAvailable::Kind::MinContent &&
      space.block_available.kind != SpaceAvailable::Kind::MinContent)
    scope_.excluded.insert(child);
  return id;
}

// Lays the node out with a solver of the given row, reusing pooled ones to save building them. The
// solver is out of the pool while it works, so a nested call for the same row gets a different
// one.
std::optional<FragmentId> SimpleBlockCall::pooled(std::size_t row, const SolverQuestion& q,
                                                  std::optional<FragmentId> previous) {
  if (scope_.support[row] == SimpleInlineScope::kNoFastPath || !scope_.links ||
      scope_.excluded.contains(q.node) || chooser_takes(scope_, q))
    return std::nullopt;
  std::vector<std::unique_ptr<Solver>>& pool = scope_.pools[row];
  std::unique_ptr<Solver> solver;
  if (!pool.empty()) {
    solver = std::move(pool.back());
    pool.pop_back();
  } else {
    auto made = scope_.links->make(q);
    if (!made.ok()) return std::nullopt;
    solver = std::move(made.value());
    // A fresh solver must support the inline call and accept a reset before its first use, as a
    // pooled one has already done.
    if (!solver->supports_simple_inline() || !solver->reset_for_pool()) return std::nullopt;
  }
  // Records made inside the solver stay only if it handles the question.
  RecordMark mark(scope_);
  const std::optional<FragmentId> saved = scope_.previous;
  const bool exhausted = scope_.budget_exhausted;
  scope_.previous = previous;
  scope_.budget_exhausted = false;
  SolverContext c(context_.tree, context_.store, q.node);
  const ShortcutAnswer a = solver->simple_inline(q, c, scope_, budget_);
  const bool for_budget = scope_.budget_exhausted;
  scope_.previous = saved;
  scope_.budget_exhausted = exhausted || for_budget;
  if (a.code == ShortcutAnswer::kHandled) mark.kept = true;
  // Only an unhandled answer excludes the node; a decline does not. The budget and min-content
  // exceptions are those of nested_block.
  if (a.code == ShortcutAnswer::kNotHandled && !for_budget &&
      q.space.inline_available.kind != SpaceAvailable::Kind::MinContent &&
      q.space.block_available.kind != SpaceAvailable::Kind::MinContent)
    scope_.excluded.insert(q.node);
  // Goes back whatever the answer was, provided there is room and it can be reset; otherwise it is
  // destroyed here.
  if (pool.size() < SimpleInlineScope::kPoolSize && solver->reset_for_pool())
    pool.push_back(std::move(solver));
  if (a.code != ShortcutAnswer::kHandled) return std::nullopt;
  return a.fragment;
}

// Lays out one column. Cheap tests on space and style come first, then the sizes, then the patch,
// and only then the children in order with their margins collapsing. Every early return before the
// commit leaves the question to another path.
std::optional<FragmentId> SimpleBlockCall::layout(NodeKey node, const Space& space,
                                                  std::uint8_t depth) {
  TreeView& tree = context_.tree;
  LayoutStoreCell& store = context_.store;
  // Deeper levels need more left to start: 7 at depth 0, 21 at depth 2. With a previous answer
  // this test is skipped, as a patch has its own and the full pass is tested again below.
  if (!scope_.previous && budget_.remaining < 7ull * depth + 7) {
    scope_.budget_exhausted = true;
    return std::nullopt;
  }
  if (!plain_space(space)) return std::nullopt;
  const TreeView::NodeViewRecord view = tree.node_view(node);
  const LayoutStyle& s = *view.style;
  const bool positioned = s.position_type == 2 || s.position_type == 3;
  if (!(s.display == 2 || (s.display == 0 && positioned)) || !horizontal_ltr(s) ||
      s.has_aspect_ratio || s.multi_column || has_inline_keyword(s) || is_scroll_container(s) ||
      !plain_overflow(s) || !plain_alignment(s.item_alignment) || shifts_content(s.align_content) ||
      view.has_text || view.has_measurer || view.children.empty())
    return std::nullopt;
  // An auto width in flow has nothing to fill unless the availability is definite or the width is
  // fixed.
  if (s.position_type == 0 && s.width.tag == StyleLength::Tag::Auto &&
      !space.fixed_inline.present() &&
      space.inline_available.kind != SpaceAvailable::Kind::Definite)
    return std::nullopt;
  SolverQuestion own;
  own.kind = kind_;
  own.space = space;
  own.node = node;
  Container c;
  // When a chooser takes this node no support is switched on, so flex, grid and measured children
  // are not laid out from here.
  if (!chooser_takes(scope_, own)) {
    c.support.flex = scope_.support[1] != SimpleInlineScope::kNoFastPath && scope_.links;
    c.support.grid = scope_.support[2] != SimpleInlineScope::kNoFastPath && scope_.links;
    c.support.leaves = scope_.links && scope_.links->leaf_answer;
  }
  c.node = node;
  c.style = &s;
  c.space = &space;
  c.depth = depth;
  auto sizes = resolve_box_sizes(s, space, store);
  if (!sizes.ok()) return std::nullopt;
  c.sizes = *sizes;
  if (!c.sizes.inline_size) {
    // An auto width fills a definite availability, as block flow has it.
    if (s.width.tag != StyleLength::Tag::Auto ||
        space.inline_available.kind != SpaceAvailable::Kind::Definite)
      return std::nullopt;
    auto used =
        used_inline_size(c.sizes, s, space, store, c.sizes.inline_edges, c.sizes.inline_edges);
    if (!used.ok()) return std::nullopt;
    c.sizes.inline_size = *used;
    c.sizes.inline_is_basis = true;
  }
  // An independent container keeps its children's margins inside; in any other they can collapse
  // with its own.
  c.independent = !tree.node_parent(node).has_value() || space.leaves_drop_fragmentation ||
                  establishes_independent_context(s);
  c.content_inline = std::max(sub(*c.sizes.inline_size, c.sizes.inline_edges), 0);
  // Without a block size that serves as basis the children get no block basis, and child_space
  // gives them a max-content block availability.
  if (c.sizes.block_size && c.sizes.block_is_basis)
    c.block_basis = std::max(sub(*c.sizes.block_size, c.sizes.block_edges), 0);

  const std::span<const NodeKey> children = view.children;
  // Short columns go straight to the full pass. When a patch is given up the full pass follows,
  // and it can still keep single children.
  if (scope_.previous && children.size() > 15) {
    if (std::optional<FragmentId> patched = patch_block_column(*this, c, children)) return patched;
  }
  // Counts all children, hidden ones too: 20 children need 64 units left.
  if (budget_.remaining < 3ull * children.size() + 4) {
    scope_.budget_exhausted = true;
    return std::nullopt;
  }
  std::vector<NodeKey> in_flow;
  in_flow.reserve(children.size());
  std::size_t positioned_children = 0;
  for (NodeKey child : children) {
    const LayoutStyle& cs = tree.node_style(child);
    if (cs.display == 1) continue;
    if (cs.position_type == 2) {
      ++positioned_children;
      continue;
    }
    // With a previous answer unchanged children may be kept, so the looser test is enough at this
    // point.
    const bool fits = scope_.previous ? check_patchable_child(tree, child)
                                      : check_simple_block_child(tree, child, depth, c.support);
    if (!fits) return std::nullopt;
    in_flow.push_back(child);
  }
  // Absolutely positioned children alongside in-flow ones need block flow's
  // static positions.
  if (positioned_children > 0) {
    // Mixed children are left to block flow, and so are absolutely positioned ones in a container
    // that is not positioned itself.
    if (!in_flow.empty() || s.position_type == 0) return std::nullopt;
    return positioned_only(c, children);
  }

  // The previous answer's placements, for the children it still names.
  std::vector<ChildEntry> previous_entries;
  std::uint64_t handle = 0;
  RecordMark mark(scope_);
  bool patchable =
      scope_.records.has_value() && is_patchable_container(c.sizes, s, space, c.independent);
  if (scope_.previous) {
    const std::shared_ptr<const Fragment> before = store.fragment_read(*scope_.previous);
    if (before->node == node) {
      previous_entries = store.fragment_children(*scope_.previous);
      // The old handle is reused only if the previous fragment is still valid in this space;
      // otherwise a new one is taken below.
      if (scope_.records && before->positioned.empty() &&
          store.fragment_in_space(*scope_.previous, space, tree.node_subtree_summary(node))) {
        const auto found = scope_.records->handles.find(node);
        if (found != scope_.records->handles.end()) handle = found->second;
      }
    }
  }
  if (scope_.records && handle == 0) handle = scope_.records->take_handle();

  HeldFragments held(store);
  held.entries.reserve(in_flow.size());
  // True while nothing separates the container's start edge from the first child's margin. Then
  // the margins carried in from outside join those of the children.
  bool adjoins = !c.independent && c.sizes.block_start == 0;
  std::int32_t pending_positive = adjoins ? space.fragmentation_offset : 0;
  std::int32_t pending_negative = adjoins ? space.fragmentation_extent : 0;
  std::int32_t start_positive = space.fragmentation_offset;
  std::int32_t start_negative = space.fragmentation_extent;
  std::int32_t start_sum = add(start_positive, start_negative);
  // Kept in 64 bits and saturated back to 32 wherever it is used.
  std::int64_t content_end = c.sizes.block_start;
  bool has_content = false;
  std::optional<std::int32_t> first_baseline;
  std::optional<std::int32_t> last_baseline;
  LayoutRect bounds;

  for (std::size_t i = 0; i < in_flow.size(); ++i) {
    const NodeKey child = in_flow[i];
    const LayoutStyle& cs = tree.node_style(child);
    auto margin = resolve_edges(cs.margin, c.content_inline, store);
    if (!margin.ok()) return std::nullopt;
    const Edges& m = *margin;
    // Margins of both signs are kept apart, since collapsing adds the largest positive to the most
    // negative one. Pending 20 followed by a margin of 30 gives 30; followed by -5 it gives 20 and
    // -5, together 15.
    const std::int32_t positive = std::max({pending_positive, m[0], 0});
    const std::int32_t negative = std::min({pending_negative, m[0], 0});
    const Space space_for_child = child_space(c, cs, m, positive, negative);
    std::optional<FragmentId> before;
    // Entries are matched by index. After an insertion at the front they name other children,
    // which solve_child notices and lays out anew.
    if (i < previous_entries.size()) before = previous_entries[i].fragment;
    const bool may_lay_out =
        !scope_.previous || check_simple_block_child(tree, child, depth, c.support);
    std::optional<Placed> placed = solve_child(c, child, space_for_child, before, may_lay_out);
    if (!placed) return std::nullopt;
    // Held at once, because the offset below can still fail and the early return must give the
    // fragment back. The position is filled in later.
    held.entries.push_back({0, 0, placed->fragment});
    const Fragment& f = *placed->read;
    const FlowMargins& flow = placed->flow;
    const std::int32_t before_margin = sat(content_end);
    // With a start_sum of 12 and block_start 0, the first child of an independent column sits at
    // 12. While the margins still adjoin it sits at 0, and the 12 goes out through the container's
    // own start_sum.
    const std::int32_t y = adjoins ? before_margin : add(before_margin, flow.start_sum);
    std::int32_t px = add(c.sizes.inline_start, m[3]);
    std::int32_t py = y;
    // A relative offset moves the placement, and with it baselines and bounds, but not `y`, so the
    // next child flows as if nothing had moved.
    if (cs.position_type == 1) {
      auto offset = relative_offset(cs, c.content_inline, c.block_basis, store);
      if (!offset.ok()) return std::nullopt;
      px = add(px, offset->x);
      py = add(py, offset->y);
    }
    held.entries.back().x = px;
    held.entries.back().y = py;
    // One unsuitable child is enough to keep the column out of the containers recorded for
    // patching.
    if (patchable &&
        !(patchable_child_style(cs) && child_stays_inside(f, cs, flow, m, held.entries.back(),
                                                          c.sizes.inline_start, c.content_inline)))
      patchable = false;
    record_child(c, child, *placed, handle);
    // An empty box does not widen the bounds.
    if (f.width > 0 || f.height > 0) {
      const LayoutRect visible = visible_extent(cs, f, f.width, f.height, true);
      cover(bounds, {add(px, visible.x), add(py, visible.y), visible.width, visible.height});
    }
    // The first baseline comes from the first child that has one, the last from the last such
    // child.
    if (f.first_baseline && !first_baseline) first_baseline = add(py, *f.first_baseline);
    if (f.last_baseline) last_baseline = add(py, *f.last_baseline);
    // The child's margins run into each other, so they merge with the pending ones and content_end
    // stays: 10 pending and an end margin of 25 leave 25. Before the first real content they also
    // grow the container's start margins.
    if (flow.collapses_through) {
      pending_positive = std::max({positive, m[2], flow.end_positive});
      pending_negative = std::min({negative, m[2], flow.end_negative});
      if (adjoins) {
        start_positive = pending_positive;
        start_negative = pending_negative;
        start_sum = add(start_positive, start_negative);
      }
    } else {
      // The first child with content settles the container's start margin; nothing after it can
      // adjoin that edge.
      if (adjoins) start_sum = flow.start_sum;
      has_content = true;
      adjoins = false;
      content_end = add(y, f.height);
      pending_positive = std::max({m[2], flow.end_positive, 0});
      pending_negative = std::min({m[2], flow.end_negative, 0});
    }
  }

  const BoxSizes& z = c.sizes;
  const std::int32_t pending = add(pending_positive, pending_negative);
  // An end edge, a fixed block size or independence keeps the last margins inside, so content
  // ending at 100 with 16 pending ends at 116. They are not added when all content collapsed and
  // still adjoins the start, as they already count there.
  const bool closes = c.independent || z.block_end_edge() > 0 || z.block_size;
  if (closes && !(!has_content && adjoins)) content_end = add(sat(content_end), pending);
  const std::int32_t extent = sub(sat(content_end), z.block_start);
  const std::int32_t from_content = clamp_to(add(z.block_edges, extent), z.min_block, z.max_block);
  std::int32_t used_block = z.block_size.value_or(from_content);
  // Here the block size is only a floor: the content may make the box taller.
  if (z.block_size && z.block_transferred_auto_min) used_block = std::max(used_block, from_content);
  std::int32_t end_positive = 0;
  std::int32_t end_negative = 0;
  // The last margins pass out only where the content reaches the minimum size. A box held open by
  // its minimum keeps them from its end edge.
  if (!closes && add(z.block_edges, extent) >= z.min_block) {
    end_positive = pending_positive;
    end_negative = pending_negative;
  }
  // With no content, no height and an open start, the margins on both sides meet, and the merged
  // pair is passed on as the end margins.
  const bool collapses = !closes && !has_content && used_block == 0 && adjoins;
  if (collapses) {
    end_positive = std::max(start_positive, pending_positive);
    end_negative = std::min(start_negative, pending_negative);
  }

  Fragment f;
  f.node = node;
  if (depth == 0 && context_.inline_item) f.external_item = context_.inline_item;
  f.width = *z.inline_size;
  f.height = used_block;
  for (std::size_t i = 0; i < 4; ++i) {
    f.padding[i] = z.padding[i];
    f.border[i] = z.border[i];
  }
  f.first_baseline = first_baseline;
  f.last_baseline = last_baseline;
  // The values hold the end margins and then the start sum; solver_byte tells whether the box
  // collapsed. The column patch does not start from a collapsed fragment.
  f.solver_values[0] = end_positive;
  f.solver_values[1] = end_negative;
  f.solver_values[2] = start_sum;
  f.solver_byte = collapses ? 1 : 0;
  f.flow_flag = reuse_class_of(z, used_block, false);
  f.overflow = overflow_with_box(bounds, f.width, f.height);
  // 20 in-flow children cost 63, one less than the test above asks for.
  charge_units(budget_, 3ull * in_flow.size() + 3);
  // Set only now, because nothing below returns without a fragment. The holds pass to the
  // committed entries.
  held.committed = true;
  mark.kept = true;
  const FragmentId id =
      store.commit_fragment(space, tree.node_subtree_summary(node), std::move(f), held.entries);
  if (scope_.records) {
    scope_.records->last_handle = handle;
    // Only patchable columns are listed, while last_handle is set for all of them.
    if (patchable && handle != 0) scope_.records->containers.push_back({node, id, handle});
  }
  return id;
}

// A positioned container whose visible children are all absolutely
// positioned between insets on both axes, laid out against its padding box.
std::optional<FragmentId> SimpleBlockCall::positioned_only(const Container& c,
                                                           std::span<const NodeKey> children) {
  TreeView& tree = context_.tree;
  LayoutStoreCell& store = context_.store;
  const BoxSizes& z = c.sizes;
  if (c.depth + 1 >= kSimpleDepthLimit || !c.independent || z.inline_transferred_auto_min)
    return std::nullopt;
  std::int32_t height = 0;
  if (z.block_size) {
    height = *z.block_size;
  } else {
    // A box with no edges, no minimum and no height could let margins through, so it is left alone
    // unless its space drops fragmentation.
    if (z.block_edges == 0 && z.min_block == 0 && !c.space->leaves_drop_fragmentation)
      return std::nullopt;
    height = clamp_to(z.block_edges, z.min_block, z.max_block);
  }
  const std::int32_t width = *z.inline_size;
  // The children are placed against the padding box: a width of 200 with side borders of 2 gives
  // 196.
  const std::int32_t cb_w = std::max(sub(sub(width, z.border[1]), z.border[3]), 0);
  const std::int32_t cb_h = std::max(sub(sub(height, z.border[0]), z.border[2]), 0);

  RecordMark mark(scope_);
  HeldFragments held(store);
  LayoutRect bounds;
  std::size_t placed_children = 0;
  for (NodeKey child : children) {
    const TreeView::NodeViewRecord view = tree.node_view(child);
    const LayoutStyle& cs = *view.style;
    if (cs.display == 1) continue;
    const std::uint8_t d = cs.display;
    if (cs.position_type != 2 || view.children.empty() || view.has_text || view.has_measurer ||
        !horizontal_ltr(cs) || cs.has_aspect_ratio || cs.multi_column || any_auto_margin(cs) ||
        (*view.summary)[StyleSummary::kInvalid] != 0 ||
        !(d == 0 || d == 2 || d == 5 || d == 7 || d == 9) || cs.overflow[0] > 2 ||
        cs.overflow[1] > 2 || has_inline_keyword(cs) ||
        !plain_alignment(cs.inline_self_alignment) ||
        !(cs.block_self_alignment.kind == 0 && cs.block_self_alignment.value == 0
              ? cs.align_self <= 2
              : plain_alignment(cs.block_self_alignment)))
      return std::nullopt;
    // Overflow 1 is accepted only when all gutters are zero, so no scrollbar takes room.
    if ((cs.overflow[0] == 1 || cs.overflow[1] == 1) &&
        std::any_of(cs.scrollbar_gutters.begin(), cs.scrollbar_gutters.end(),
                    [](std::int32_t g) { return g != 0; }))
      return std::nullopt;
    std::optional<std::int32_t> inset[4];
    for (std::size_t i = 0; i < 4; ++i) {
      if (cs.inset[i].tag == StyleLength::Tag::Auto) continue;
      // Insets 0 and 2 resolve against the height, 1 and 3 against the width. Auto ones stay
      // empty.
      const LengthResolution v = store.resolve_length(cs.inset[i], i % 2 == 0 ? cb_h : cb_w);
      if (v.kind != LengthResolution::Kind::Value) return std::nullopt;
      inset[i] = v.value;
    }
    // An axis without an inset would need the child's static position, which is not worked out
    // here.
    if (!(inset[1] || inset[3]) || !(inset[0] || inset[2])) return std::nullopt;
    auto margin = resolve_edges(cs.margin, cb_w, store);
    if (!margin.ok()) return std::nullopt;
    const Edges& m = *margin;

    Space space = positioned_space(cb_w, cb_h, cs, c.space->measure_key);
    auto sizes = resolve_box_sizes(cs, space, store);
    if (!sizes.ok()) return std::nullopt;
    // A maximum below the minimum is raised to it.
    const std::int32_t hi_inline = std::max(sizes->max_inline, sizes->min_inline);
    std::int32_t used_width = 0;
    if (sizes->inline_size) {
      used_width = *sizes->inline_size;
    } else {
      // An auto width needs both side insets to stretch between. In 200 with insets 10 and 30 and
      // margins of 5 each it becomes 150.
      if (!inset[1] || !inset[3]) return std::nullopt;
      const std::int32_t room = sub(sub(sub(sub(cb_w, *inset[3]), *inset[1]), m[3]), m[1]);
      used_width = clamp_to(std::max(room, 0), sizes->min_inline, hi_inline);
    }
    space.fixed_inline = {used_width, 1};
    // An auto height stretches in the same way between two insets. With only one it is left open
    // and the content decides.
    if (!sizes->block_size && inset[0] && inset[2]) {
      const std::int32_t h =
          std::max(sub(sub(sub(sub(cb_h, *inset[0]), *inset[2]), m[0]), m[2]), 0);
      space.fixed_block = {clamp_to(h, sizes->min_block, sizes->max_block), 1};
    }
    SolverQuestion q;
    q.kind = QuestionKind::Layout;
    q.space = space;
    q.node = child;
    q.context = context_kind_of_display(d);
    const std::size_t row =
        q.context == ContextKind::Flex ? 1 : (q.context == ContextKind::Grid ? 2 : 0);
    // Displays 0, 2 and 9 take whatever row their context kind gives. Without a previous fragment
    // the child is laid out in full.
    const std::optional<FragmentId> id = pooled(row, q, std::nullopt);
    if (!id) return std::nullopt;
    held.entries.push_back({0, 0, *id});
    const std::shared_ptr<const Fragment> f = store.fragment_read(*id);
    if (!f->positioned.empty()) return std::nullopt;
    // When both insets are set the start one places the child. From the other side, a width of 200
    // with border 2, inset 10, a child 50 wide and no margin gives 138.
    const std::int32_t x = inset[3]
                               ? add(add(z.border[3], *inset[3]), m[3])
                               : sub(sub(sub(sub(width, z.border[1]), *inset[1]), f->width), m[1]);
    const std::int32_t y =
        inset[0] ? add(add(z.border[0], *inset[0]), m[0])
                 : sub(sub(sub(sub(height, z.border[2]), *inset[2]), f->height), m[2]);
    held.entries.back().x = x;
    held.entries.back().y = y;
    if (f->width > 0 || f->height > 0) {
      const LayoutRect visible = visible_extent(cs, *f, f->width, f->height, true);
      cover(bounds, {add(x, visible.x), add(y, visible.y), visible.width, visible.height});
    }
    ++placed_children;
  }

  Fragment f;
  f.node = c.node;
  if (c.depth == 0 && context_.inline_item) f.external_item = context_.inline_item;
  f.width = width;
  f.height = height;
  for (std::size_t i = 0; i < 4; ++i) {
    f.padding[i] = z.padding[i];
    f.border[i] = z.border[i];
  }
  // No child takes part in the flow, so the start margin is simply the sum of the margins carried
  // in.
  f.solver_values[2] = add(c.space->fragmentation_offset, c.space->fragmentation_extent);
  f.flow_flag = reuse_class_of(z, height, false);
  f.overflow = overflow_with_box(bounds, f.width, f.height);
  charge_units(budget_, 3ull * placed_children + 3);
  held.committed = true;
  mark.kept = true;
  return store.commit_fragment(*c.space, tree.node_subtree_summary(c.node), std::move(f),
                               held.entries);
}

}  // namespace telso::block
