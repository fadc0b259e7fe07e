/*
 * Lays out a simple flex container to the end within one call, driving a FlexSolver and answering
 * its questions on the spot instead of handing them back. Style checks first turn away containers
 * and children outside a narrow set; simple_inline_enter may then patch an earlier result, and
 * otherwise runs the solver through InCall. For nested containers InCall::answer calls
 * simple_inline_enter again with depth one lower, which bounds the recursion. An empty result
 * means no fragment was produced here. The shared scope carries what outlives a call: excluded
 * nodes, the exhausted-budget flag and the records of containers a later pass may patch.
 */
#include "layout/flex/simple_inline.h"

#include <cmath>
#include <limits>
#include <utility>

#include "layout/block/block_solver.h"
#include "layout/block/measured_leaf.h"
#include "layout/block/simple_block.h"
#include "layout/flex/flex_item.h"
#include "layout/flex/flex_solver.h"
#include "layout/flex/simple_inline_patch.h"

namespace telso::flex {
namespace {

constexpr std::size_t kMaxChildren = 16384;

bool inline_keyword(const StyleLength& l) {
  return l.tag == StyleLength::Tag::Keyword && static_cast<std::uint8_t>(l.keyword) < 3;
}

bool has_text(TreeView& tree, NodeKey node) {
  return tree.node_text_run(node).has_text;
}

// Kinds of gap that simple_inline_enter takes only when the size along the gap's axis is known
// before the run.
bool share_or_calc(const StyleLength& l) {
  return l.tag == StyleLength::Tag::Fraction || l.tag == StyleLength::Tag::Decimal ||
         l.tag == StyleLength::Tag::Calc;
}

// The laid-out answers of one call: children laid out in place of Asks.
struct InCall {
  SolverContext& context;
  SimpleInlineScope& scope;
  StepBudget& budget;
  std::uint8_t depth;

  // Steps the solver until it is done. Each Ask is answered at once and the reply put in the
  // context's slot, where the next step reads it, so the slot must be filled before the loop goes
  // on.
  std::optional<DoneAnswer> run(Solver& solver, const SolverQuestion& q) {
    SolverContext c(context.tree, context.store, q.node);
    for (;;) {
      // Made anew at the maximum for each step, so the caller's budget does not limit the solver
      // here. simple_inline_enter tests and charges that budget itself, in one sum per container.
      StepBudget unlimited{std::numeric_limits<std::uint32_t>::max(), 0};
      SolverAnswer a = solver.step(c, unlimited);
      if (a.is_ask()) {
        const std::optional<DoneAnswer> child = answer(a.question);
        // One unanswered child ends the whole run. The solver is dropped unfinished, so the
        // fragments it holds must go back to the store first.
        if (!child) {
          give_back(solver);
          return std::nullopt;
        }
        c.answer = child->kind == DoneAnswer::Kind::Fragment
                       ? AnswerSlot::of_fragment(child->fragment)
                       : AnswerSlot::of_intrinsic(child->min_content, child->max_content);
        continue;
      }
      if (a.tag == SolverAnswer::Tag::Pending) continue;
      if (a.tag != SolverAnswer::Tag::Done) {
        give_back(solver);
        return std::nullopt;
      }
      return a.done;
    }
  }

  void give_back(Solver& solver) {
    if (auto* flex = dynamic_cast<FlexSolver*>(&solver)) flex->release_held(context.store);
  }

  support::Result<std::unique_ptr<Solver>, LayoutRefusal> make(const SolverQuestion& q) {
    if (scope.links) return scope.links->make(q);
    return block::BlockSolver::construct(q);
  }

  std::optional<DoneAnswer> answer(const SolverQuestion& q) {
    TreeView& tree = context.tree;
    const TreeView::NodeViewRecord view = tree.node_view(q.node);
    // Measured leaves are taken before display is looked at, so a childless measured node of
    // display 5 is answered here and uses up no depth.
    if (view.has_measurer && view.children.empty()) {
      if (!scope.links || !scope.links->leaf_answer || !block::fast_path_measures(tree, q.node))
        return std::nullopt;
      auto r = scope.links->leaf_answer(q, tree, context.store);
      if (!r.ok()) return std::nullopt;
      return *r;
    }
    if (view.style->display == 5) {
      if (depth == 0) return std::nullopt;
      // simple_inline_enter refuses intrinsic questions, so a nested container's intrinsic sizes
      // come from a FlexSolver run directly, still one level deeper.
      if (q.kind == QuestionKind::Intrinsic) {
        FlexSolver nested(q);
        InCall inner{context, scope, budget, static_cast<std::uint8_t>(depth - 1)};
        return inner.run(nested, q);
      }
      SolverContext c(tree, context.store, q.node);
      // The previous fragment belongs to the container being laid out, not to this child. It is
      // taken out so the nested call does not try to patch from it, and put back whether or not
      // that call succeeds.
      const std::optional<FragmentId> saved = std::exchange(scope.previous, std::nullopt);
      const std::optional<FragmentId> id =
          simple_inline_enter(q, c, scope, budget, {static_cast<std::uint8_t>(depth - 1), true});
      scope.previous = saved;
      if (!id) {
        // Running out of budget says nothing about the node itself, so only other failures put it
        // in the excluded set.
        if (!scope.budget_exhausted) scope.excluded.insert(q.node);
        return std::nullopt;
      }
      DoneAnswer d;
      d.fragment = *id;
      return d;
    }
    auto made = make(q);
    if (!made.ok()) return std::nullopt;
    Solver& solver = *made.value();
    if (view.children.empty()) return run(solver, q);
    // A box with children needs its own solver's fast path.
    if (q.kind == QuestionKind::Intrinsic || !solver.supports_simple_inline()) return std::nullopt;
    SolverContext c(tree, context.store, q.node);
    const std::optional<FragmentId> saved = std::exchange(scope.previous, std::nullopt);
    const ShortcutAnswer a = solver.simple_inline(q, c, scope, budget);
    scope.previous = saved;
    // The same rule as for nested flex containers: a solver that does not handle the call gets its
    // node excluded, unless the budget was the cause.
    if (a.code != ShortcutAnswer::kHandled) {
      if (!scope.budget_exhausted) scope.excluded.insert(q.node);
      return std::nullopt;
    }
    DoneAnswer d;
    d.fragment = a.fragment;
    return d;
  }
};

}  // namespace

std::optional<DoneAnswer> answer_in_call(const SolverQuestion& question, SolverContext& context,
                                         SimpleInlineScope& scope, StepBudget& budget,
                                         std::uint8_t depth) {
  InCall call{context, scope, budget, depth};
  return call.answer(question);
}

// Judges the container's own style and its number of children, not the children's styles. Both the
// check of a nested container and simple_inline_enter go through it, so a change here moves both
// together.
bool simple_container_accepts(TreeView& tree, NodeKey node) {
  const TreeView::NodeViewRecord view = tree.node_view(node);
  const LayoutStyle& s = *view.style;
  if (s.display != 5 || s.flex_wrap == 2 || s.writing_mode != 0 || s.direction != 0) return false;
  if (s.flex_direction != 0 && s.flex_direction != 2) return false;
  if (s.overflow[0] > 2 || s.overflow[1] > 2) return false;
  // An overflow of 1 on either axis passes only when all the scrollbar gutters are 0.
  if (s.overflow[0] == 1 || s.overflow[1] == 1) {
    for (std::int32_t g : s.scrollbar_gutters)
      if (g != 0) return false;
  }
  if (s.multi_column) return false;
  if (inline_keyword(s.width) || inline_keyword(s.min_width) || inline_keyword(s.max_width))
    return false;
  if (has_text(tree, node)) return false;
  return !view.children.empty() && view.children.size() <= kMaxChildren;
}

namespace {

ChildVerdict simple_flex_verdict(TreeView& tree, NodeKey node, std::uint8_t depth) {
  // Running out of depth depends on where the walk began, not on this node's style, so the verdict
  // is Decline and not Lasting.
  if (depth == 0) return ChildVerdict::Decline;
  if (!simple_container_accepts(tree, node)) return ChildVerdict::Lasting;
  const LayoutStyle& s = tree.node_style(node);
  bool in_flow = false;
  for (NodeKey child : tree.node_children(node)) {
    const LayoutStyle& c = tree.node_style(child);
    // Children of display 1 are passed over without a check and do not count as in flow, here and
    // in simple_inline_enter alike.
    if (c.display == 1) continue;
    const ChildVerdict v = c.position_type == 2 ? check_positioned_child(tree, child, depth - 1)
                                                : check_inline_child(tree, child, s, depth - 1);
    if (v != ChildVerdict::Accept) return v;
    if (c.position_type == 2) {
      if (s.position_type == 0) return ChildVerdict::Lasting;
    } else {
      in_flow = true;
    }
  }
  if (in_flow && s.has_aspect_ratio) return ChildVerdict::Lasting;
  if (!in_flow && s.position_type == 0) return ChildVerdict::Lasting;
  return ChildVerdict::Accept;
}

bool valid_ratio(const LayoutStyle& s) {
  return !s.has_aspect_ratio ||
         (std::isfinite(s.aspect_numerator) && std::isfinite(s.aspect_denominator) &&
          s.aspect_numerator > 0 && s.aspect_denominator > 0);
}

}  // namespace

ChildVerdict check_inline_child(TreeView& tree, NodeKey child, const LayoutStyle& container,
                                std::uint8_t depth) {
  const TreeView::NodeViewRecord view = tree.node_view(child);
  const LayoutStyle& s = *view.style;
  if (s.position_type > 2 || s.order != 0 || s.float_side != 0 || s.writing_mode != 0 ||
      s.direction != 0 || s.placement || s.multi_column || has_text(tree, child) ||
      inline_keyword(s.width) || inline_keyword(s.min_width))
    return ChildVerdict::Lasting;
  // Resolved against the container's align_items, so a child can be refused for a baseline
  // alignment that it takes from the container.
  const std::uint8_t align = resolve_item_alignment(s.align_self, container.align_items);
  if (align == kAlignBaseline || align == kAlignLastBaseline) return ChildVerdict::Lasting;
  // The full layout counts a NaN factor as 0; the fast path leaves such a
  // child to it.
  if (std::isnan(s.flex_grow) || std::isnan(s.flex_shrink)) return ChildVerdict::Decline;
  // A flex_direction of 2 or more is a column, whose cross size is the width; for a row it is the
  // height.
  const StyleLength& cross = container.flex_direction >= 2 ? s.width : s.height;
  if (cross.tag == StyleLength::Tag::Keyword && cross.keyword == SizeKeyword::Stretch)
    return ChildVerdict::Decline;
  if (!valid_ratio(s)) return ChildVerdict::Decline;
  const bool leaf = view.children.empty();
  // Having children counts differently by display: 0 is accepted only without them, 5, 7 and 9
  // only with them. For 7 and 9 the children are not looked into here; InCall::answer learns
  // during the run whether their solver can take them.
  switch (s.display) {
    case 0:
      return leaf ? ChildVerdict::Accept : ChildVerdict::Lasting;
    case 2:
      return ChildVerdict::Accept;
    case 5:
      return leaf ? ChildVerdict::Lasting : simple_flex_verdict(tree, child, depth);
    case 7:
    case 9:
      return leaf ? ChildVerdict::Lasting : ChildVerdict::Accept;
    default:
      return ChildVerdict::Lasting;
  }
}

ChildVerdict check_positioned_child(TreeView& tree, NodeKey child, std::uint8_t depth) {
  const TreeView::NodeViewRecord view = tree.node_view(child);
  const LayoutStyle& s = *view.style;
  const bool leaf = view.children.empty();
  if (!(s.display == 2 || s.display == 5 || (s.display == 7 && !leaf)))
    return ChildVerdict::Lasting;
  if (s.writing_mode != 0 || s.direction != 0 || s.has_aspect_ratio || s.placement ||
      has_text(tree, child))
    return ChildVerdict::Lasting;
  for (const StyleLength& m : s.margin)
    if (m.tag == StyleLength::Tag::Auto) return ChildVerdict::Lasting;
  const bool horizontal =
      s.inset[1].tag != StyleLength::Tag::Auto || s.inset[3].tag != StyleLength::Tag::Auto;
  const bool vertical =
      s.inset[0].tag != StyleLength::Tag::Auto || s.inset[2].tag != StyleLength::Tag::Auto;
  // Each axis needs at least one inset that is not auto, or the box would depend on its static
  // position there. With inset[3] set but inset[0] and inset[2] both auto, the child is refused.
  if (!horizontal || !vertical) return ChildVerdict::Lasting;
  if (leaf) {
    if (!view.has_measurer || s.overflow[0] > 2 || s.overflow[1] > 2 || s.overflow[0] == 1 ||
        s.overflow[1] == 1)
      return ChildVerdict::Lasting;
    return ChildVerdict::Accept;
  }
  if (s.display == 5) return simple_flex_verdict(tree, child, depth);
  return ChildVerdict::Accept;
}

std::optional<FragmentId> simple_inline_enter(const SolverQuestion& question,
                                              SolverContext& context, SimpleInlineScope& scope,
                                              StepBudget& budget, SimpleInlineControl control) {
  TreeView& tree = context.tree;
  const NodeKey node = question.node;
  if (question.kind == QuestionKind::Intrinsic || !simple_container_accepts(tree, node))
    return std::nullopt;
  const Space& space = question.space;
  // The fragmentation record and word; the margins a block parent carries
  // in are nothing to a flex container.
  if (space.inline_range || space.second_value) return std::nullopt;
  const TreeView::NodeViewRecord view = tree.node_view(node);
  const LayoutStyle& s = *view.style;
  const std::uint64_t n = view.children.size();
  // The patch is tried before the budget test and the walk over the children, which a successful
  // patch skips. If it yields nothing, the full run below takes over.
  if (scope.previous && n >= 16 && !s.has_aspect_ratio) {
    if (std::optional<FragmentId> patched =
            simple_inline_patch(question, context, scope, budget, control.depth))
      return patched;
  }
  // Tested up front because a run cannot stop halfway and be resumed: 10 children need 34 units
  // left. The container's own charge at the end is at most 33 for them.
  if (budget.remaining < 3 * n + 4) {
    scope.budget_exhausted = true;
    return std::nullopt;
  }
  std::uint64_t in_flow = 0;
  std::uint64_t positioned = 0;
  for (NodeKey child : view.children) {
    const LayoutStyle& c = tree.node_style(child);
    if (c.display == 1) continue;
    if (c.position_type == 2) {
      ++positioned;
      if (s.position_type == 0) return std::nullopt;
      if (!control.nested &&
          check_positioned_child(tree, child, control.depth) != ChildVerdict::Accept)
        return std::nullopt;
      continue;
    }
    // A nested call's children passed their checks with its own, when the
    // call above it checked it as a child.
    if (!control.nested &&
        check_inline_child(tree, child, s, control.depth) != ChildVerdict::Accept)
      return std::nullopt;
    ++in_flow;
  }
  if (in_flow == 0 && (positioned == 0 || s.position_type == 0)) return std::nullopt;
  if (in_flow > 0 && s.has_aspect_ratio) return std::nullopt;
  // Sizes the call can take from the style or the space alone.
  const bool inline_known = space.fixed_inline.present() ||
                            space.inline_available.kind == SpaceAvailable::Kind::Definite ||
                            s.width.tag == StyleLength::Tag::Points;
  // A definite available size counts for the inline axis but not for this one, where only a fixed
  // size or a height in points will do.
  const bool block_known = space.fixed_block.present() || s.height.tag == StyleLength::Tag::Points;
  const bool row = s.flex_direction < 2;
  // Lines break against the main size, so a wrapping row needs its inline size known beforehand
  // and a wrapping column its block size.
  if (s.flex_wrap == 1 && !(row ? inline_known : block_known)) return std::nullopt;
  // Such gaps resolve against the container's size on their own axis: the column gap against the
  // inline size, the row gap against the block size.
  if ((!inline_known && share_or_calc(s.column_gap)) || (!block_known && share_or_calc(s.row_gap)))
    return std::nullopt;

  FlexSolver solver(question);
  InCall call{context, scope, budget, control.depth};
  const std::optional<DoneAnswer> done = call.run(solver, question);
  if (!done) return std::nullopt;
  // Charged only after a finished run, for the children that took part: 5 children with one of
  // display 1 cost 3 * 4 + 3 = 15.
  block::charge_units(budget, 3 * (in_flow + positioned) + 3);
  // A column that stacks its children and a wrapping row may be patched by
  // a later pass.
  const bool stacking = s.flex_direction == 2 && s.flex_wrap == 0 &&
                        context.store.fragment_read(done->fragment)->solver_byte == 1;
  if (scope.records && (stacking || (s.flex_direction == 0 && s.flex_wrap == 1))) {
    PatchRecords& records = *scope.records;
    // A node that already has a handle keeps it, and another takes a new one, so repeated layouts
    // of a node found in the map are recorded under the same handle.
    const auto found = records.handles.find(node);
    const std::uint64_t handle =
        found != records.handles.end() ? found->second : records.take_handle();
    records.last_handle = handle;
    records.containers.push_back({node, done->fragment, handle});
  }
  return done->fragment;
}

}  // namespace telso::flex
