/*
 * Lays out a flex container, or works out its intrinsic sizes, as a state machine that can stop
 * between units of work. step charges the budget and calls unit, which runs the method for phase_;
 * a method moves on or returns a question, whose answer the next unit reads from the context.
 * Layout gathers children, builds items into lines, resolves and lays out each line, then aligns
 * lines, places items, handles out-of-flow boxes and commits a fragment. items_ and factors_ share
 * indices, lines_ holds ranges of them, and an item owns its fragment reference until placements_
 * takes it.
 */
#include "layout/flex/flex_solver.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "layout/block/measured_leaf.h"
#include "layout/flex/flex_checks.h"
#include "layout/flex/simple_inline.h"
#include "support/check.h"

namespace telso::flex {
namespace {

using block::add;
using block::sat;
using block::sub;
using support::Err;

constexpr std::string_view kChildRefusal =
    "internal error: entered unreachable code: a flex child refusal ends the job before its "
    "parent resumes";

std::int32_t clamp_to(std::int64_t v, std::int32_t lo, std::int32_t hi) {
  // The lower limit is applied last, so it wins when the limits cross.
  return sat(std::max<std::int64_t>(std::min<std::int64_t>(v, hi), lo));
}

SolverAnswer invalid(LengthFailure f) {
  return SolverAnswer::refused(LayoutRefusal::invalid_length(f));
}

bool out_of_flow(const LayoutStyle& s) {
  // Type 2 is placed by a container whose own position type is not 0; type 3 is handed up past
  // this solver.
  return s.position_type == 2 || s.position_type == 3;
}

}  // namespace

support::Result<std::pair<std::int32_t, std::int32_t>, LengthFailure> resolve_gaps(
    const LayoutStyle& style, std::optional<std::int32_t> inline_basis,
    std::optional<std::int32_t> block_basis, LayoutStoreCell& store) {
  auto one =
      [&](const StyleLength& l,
          std::optional<std::int32_t> basis) -> support::Result<std::int32_t, LengthFailure> {
    // Auto and keyword gaps count as 0, as do a percentage with no basis and a negative result
    // below.
    if (l.tag == StyleLength::Tag::Auto || l.tag == StyleLength::Tag::Keyword) return 0;
    if (l.tag == StyleLength::Tag::Points) {
      if (std::isnan(l.value())) return Err{LengthFailure::NanInput};
      return std::max(
          sat(static_cast<std::int64_t>(std::trunc(static_cast<double>(l.value()) * 64.0))), 0);
    }
    const LengthResolution r = store.resolve_length(l, basis);
    if (r.kind == LengthResolution::Kind::Invalid) return Err{r.reason};
    return r.kind == LengthResolution::Kind::Value ? std::max(r.value, 0) : 0;
  };
  auto column = one(style.column_gap, inline_basis);
  if (!column.ok()) return Err{column.error()};
  auto row = one(style.row_gap, block_basis);
  if (!row.ok()) return Err{row.error()};
  return std::pair{*column, *row};
}

support::Result<FlexGeometry, LengthFailure> flex_container_geometry(const LayoutStyle& style,
                                                                     const Space& space,
                                                                     LayoutStoreCell& store) {
  FlexGeometry g;
  auto sizes = block::resolve_box_sizes(style, space, store);
  if (!sizes.ok()) return Err{sizes.error()};
  g.sizes = *sizes;
  block::BoxSizes& s = g.sizes;
  // Directions 2 and 3 run along the block axis; 1 and 3 are the reversed ones.
  g.main = style.flex_direction >= 2 ? 1 : 0;
  g.edges[0] = s.inline_edges;
  g.edges[1] = s.block_edges;
  g.min[0] = s.min_inline;
  g.min[1] = s.min_block;
  g.max[0] = s.max_inline;
  g.max[1] = s.max_block;
  // A block-level container fills a definite availability, as block boxes
  // do; the block availability is only a basis, so the block size comes
  // from the question's fixed size or the style.
  if (!s.inline_size && space.inline_available.kind == SpaceAvailable::Kind::Definite &&
      !block::has_inline_keyword(style)) {
    s.inline_size =
        clamp_to(space.inline_available.value, s.min_inline, std::max(s.max_inline, s.min_inline));
    // The width just filled in may settle the height through the ratio, so this comes before the
    // inner sizes are read off.
    block::apply_aspect_ratio(s, style);
  }
  // inner holds a value only for a definite size and serves as percentage basis; inner_size is a
  // number in both cases and is replaced once the content is known.
  if (s.inline_size) g.inner[0] = std::max(sub(*s.inline_size, s.inline_edges), 0);
  if (s.block_size) g.inner[1] = std::max(sub(*s.block_size, s.block_edges), 0);
  for (int a = 0; a < 2; ++a) {
    // An open axis starts as if it had no content: edges of 10 and a minimum of 50 give 40.
    g.inner_size[a] =
        g.inner[a]
            ? *g.inner[a]
            : std::max(sub(std::max(std::min(g.max[a], g.edges[a]), g.min[a]), g.edges[a]), 0);
  }
  g.wrap = style.flex_wrap != 0;
  const bool wrap_reverse = style.flex_wrap == 2;
  // flex_reverse follows the flex flow alone, while reversed also turns the inline axis for
  // right-to-left direction, so a reversed row in a right-to-left container ends up with
  // reversed[0] false.
  if (g.main == 0) {
    g.flex_reverse[0] = style.flex_direction == 1;
    g.flex_reverse[1] = wrap_reverse;
  } else {
    g.flex_reverse[0] = wrap_reverse;
    g.flex_reverse[1] = style.flex_direction == 3;
  }
  // In the container's own axes: a block axis that runs from the right
  // (writing modes 1 and 3) is turned physical when items are placed.
  g.reversed[0] = g.flex_reverse[0] != ((style.direction & 1) != 0);
  g.reversed[1] = g.flex_reverse[1];
  // Percentage gaps need the inner sizes, so they are resolved last.
  auto gaps = resolve_gaps(style, g.inner[0], g.inner[1], store);
  if (!gaps.ok()) return Err{gaps.error()};
  g.gap[0] = gaps->first;
  g.gap[1] = gaps->second;
  return g;
}

// The resume object of a growing single-line column: the placements kept
// from the previous fragment and where the next child goes.
struct FlexSolver::Resume {
  // Entries of the previous fragment; finish_resumed retains each of them before the new fragment
  // is committed with them.
  std::vector<ChildEntry> kept;
  std::vector<std::int32_t> kept_heights;
  // Counts the children added after the kept ones, so kept.size() + planned is the index of the
  // next child to look at.
  std::size_t planned = 0;
  // Measured from the top of the container's border box, with the gap after the last kept child,
  // if there is one, already included.
  std::int64_t next_block = 0;
};

// A single-line column that grows only at its end: a block-start stack
// whose earlier placements stay where they are when children are added.
bool resumable_column(const LayoutStyle& s, const FlexGeometry& g) {
  // A definite width keeps the earlier children's space unchanged, and an open height without an
  // effective minimum or maximum leaves no free space that could move them. Justify codes 0, 1 and
  // 3 all place the content at the start here.
  return s.display == 5 && s.writing_mode == 0 && g.main == 1 && !g.wrap && !g.flex_reverse[1] &&
         !g.reversed[0] && !g.reversed[1] && g.inner[0] && !g.inner[1] && g.max[1] == kNoMaximum &&
         g.min[1] <= g.edges[1] && !block::is_scroll_container(s) &&
         (s.justify_content == 0 || s.justify_content == 1 || s.justify_content == 3);
}

// A child the resumed column can stack without laying the others out
// again: a static block, flex or grid box of the container's writing mode
// and direction, with zero margins, no order or growth, not aligned by its
// first baseline.
bool stackable_child(const LayoutStyle& c, const LayoutStyle& container) {
  bool zero_margins = true;
  // An auto margin fails this test too, since it would take up free space.
  for (const StyleLength& m : c.margin)
    zero_margins = zero_margins && m.tag == StyleLength::Tag::Points && m.value() == 0;
  const std::uint8_t align = resolve_item_alignment(c.align_self, container.align_items);
  // An order other than 0 could sort the child ahead of a kept one, and growth would depend on the
  // free space.
  return (c.display == 2 || c.display == 5 || c.display == 7) && c.position_type == 0 &&
         c.order == 0 && c.flex_grow == 0 && c.writing_mode == container.writing_mode &&
         c.direction == container.direction && !c.placement && zero_margins &&
         align != kAlignBaseline;
}

FlexSolver::FlexSolver(const SolverQuestion& question)
    : kind_(question.kind), space_(question.solver_space()), node_(question.node) {}

// A run dropped before it finished gives back what it holds to the store
// it was stepped with.
FlexSolver::~FlexSolver() {
  // The store pointer is set by step, so a solver that was not stepped has nothing to give back;
  // the store must outlive one that was.
  if (held_store_) release_held(*held_store_);
}

support::Result<std::unique_ptr<Solver>, LayoutRefusal> FlexSolver::construct(
    const SolverQuestion& question) {
  return std::unique_ptr<Solver>(std::make_unique<FlexSolver>(question));
}

SolverLinks flex_solver_links(SolverConstructor block) {
  SolverLinks links = SolverLinks::with(std::move(block), &FlexSolver::construct);
  links.leaf_answer = &block::measured_leaf_answer;
  return links;
}

// A copy of the current geometry: callers ask for it anew instead of keeping it, because the
// container's own intrinsic answer changes geo_ before items are built.
ItemFrame FlexSolver::frame() const {
  ItemFrame f;
  f.main = geo_.main;
  f.inner[0] = geo_.inner[0];
  f.inner[1] = geo_.inner[1];
  f.reversed[0] = geo_.reversed[0];
  f.reversed[1] = geo_.reversed[1];
  f.align_items = style_ ? style_->align_items : 0;
  return f;
}

// Drops the state of a run without releasing fragments, so callers that may hold some run
// release_held first; otherwise those references would be lost.
void FlexSolver::reset_run() {
  phase_ = Phase::Gather;
  walk_.clear();
  gathered_.clear();
  ordered_.clear();
  item_order_.clear();
  out_of_flow_.clear();
  items_.clear();
  factors_.clear();
  lines_.clear();
  placements_.clear();
  travelling_.clear();
  to_place_.clear();
  own_child_.clear();
  box_.reset();
  measuring_.reset();
  cursor_ = line_ = positioned_cursor_ = 0;
  queued_ = false;
  fast_ = fast_switch_;
  grow_sum_ = 0;
  flexible_count_ = 0;
  sole_flexible_.reset();
  resumable_ = false;
  cross_sum_ = cross_running_ = free_cross_ = 0;
  main_position_ = 0;
  auto_passed_ = 0;
  widest_ = 0;
  has_bounds_ = false;
  first_baseline_.reset();
  last_baseline_.reset();
  first_from_baseline_ = last_from_baseline_ = false;
  has_scroll_bounds_ = false;
  content_min_ = content_max_ = 0;
  intrinsic_count_ = 0;
  measured_max_.reset();
}

SolverAnswer FlexSolver::step(SolverContext& context, StepBudget& budget) {
  support::expect(state_ != State::Recycled, "a pooled flex solver reconfigured before stepping");
  int limit = kStepLimit;
  // Kept so that the destructor and the pool methods can release fragments without a context.
  held_store_ = &context.store;
  if (state_ == State::Fresh) {
    // The phase is untouched when the budget runs out, so a later call continues from the same
    // point.
    if (budget.exhausted()) return SolverAnswer::pending();
    budget.charge();
    // Preparation counts as one unit, which is why the loop below then gets one less.
    if (auto refused = prepare(context)) return std::move(*refused);
    limit = kStepLimit - 1;
  }
  for (int taken = 0; taken < limit; ++taken) {
    if (budget.exhausted()) return SolverAnswer::pending();
    budget.charge();
    if (auto answer = unit(context)) return std::move(*answer);
  }
  return SolverAnswer::pending();
}

std::optional<Space> FlexSolver::stacked_item_space(TreeView& tree, LayoutStoreCell& store,
                                                    NodeKey child) {
  const LayoutStyle& s = tree.node_style(node_);
  auto geometry = flex_container_geometry(s, space_, store);
  if (!geometry.ok() || !resumable_column(s, *geometry)) return std::nullopt;
  const TreeView::NodeViewRecord view = tree.node_view(child);
  if (!stackable_child(*view.style, s)) return std::nullopt;
  // Leaves geo_, style_ and axes_ set as a side effect, because frame and item_space read them; no
  // phase is touched, and prepare sets them again when a run starts.
  geo_ = *geometry;
  style_ = &s;
  axes_ = FlexFrame{s.writing_mode};
  auto item = build_flex_item(child, *view.style, view.has_measurer && view.children.empty(),
                              frame(), store);
  if (!item.ok() || !item->stretches) return std::nullopt;
  return item_space(*item, std::nullopt, std::nullopt);
}

std::optional<FlexItem> FlexSolver::wrapped_row_item(TreeView& tree, LayoutStoreCell& store,
                                                     NodeKey child) {
  const LayoutStyle& s = tree.node_style(node_);
  if (s.flex_direction != 0 || s.flex_wrap != 1 || s.direction != 0 || s.writing_mode != 0)
    return std::nullopt;
  auto geometry = flex_container_geometry(s, space_, store);
  if (!geometry.ok() || !geometry->inner[0] || geometry->inner[1]) return std::nullopt;
  geo_ = *geometry;
  style_ = &s;
  axes_ = FlexFrame{s.writing_mode};
  const TreeView::NodeViewRecord view = tree.node_view(child);
  auto item = build_flex_item(child, *view.style, view.has_measurer && view.children.empty(),
                              frame(), store);
  if (!item.ok()) return std::nullopt;
  return std::move(*item);
}

std::optional<SolverAnswer> FlexSolver::prepare(SolverContext& context) {
  // The spare lists become this run's lists, emptied but with their storage, so a pooled solver
  // need not allocate again.
  std::vector<FlexItem> items = std::move(spare_items_);
  std::vector<FactorEntry> factors = std::move(spare_factors_);
  reset_run();
  items_ = std::move(items);
  items_.clear();
  factors_ = std::move(factors);
  factors_.clear();
  const LayoutStyle& physical = context.tree.node_style(node_);
  axes_ = FlexFrame{physical.writing_mode};
  turned_styles_.clear();
  style_ = &physical;
  if (axes_.vertical()) {
    // Vertical containers are solved on a copy of the style turned into their own axes, so the
    // rest of the run reads width as the inline size; physical_point turns the placements back.
    logical_container_ = block::logical_style(physical, physical.writing_mode);
    style_ = &logical_container_;
  }
  const LayoutStyle& s = *style_;
  if (s.display == 5 && block::is_scroll_container(s) && s.align_items == 7 &&
      scroll_row_has_forced_break(context.tree, node_)) {
    return SolverAnswer::refused(LayoutRefusal::unsupported_fragmentation(
        "forced breaks inside nested baseline-aligned scrolling rows"));
  }
  auto geometry = flex_container_geometry(s, space_, context.store);
  if (!geometry.ok()) return invalid(geometry.error());
  geo_ = *geometry;
  // The walk starts at the container itself; gather treats a stack of one entry as its direct
  // children.
  walk_.push_back({node_, 0});
  // The fast resolution ignores minimums and maximums and handles growth only, so whatever it
  // cannot express turns fast_ off here, in gather or in line_start.
  if (geo_.wrap || s.align_content == 10) fast_ = false;
  const CalcTable& calc = context.tree.calc_table();
  if ((!geo_.inner[0] && percentage_valued(s.column_gap, calc)) ||
      (!geo_.inner[1] && percentage_valued(s.row_gap, calc)))
    fast_ = false;
  if (kind_ == QuestionKind::Intrinsic) {
    state_ = State::Intrinsic;
    phase_ = Phase::Gather;
    return std::nullopt;
  }
  state_ = State::Prepared;
  const bool has_children = !context.tree.node_children(node_).empty();
  resumable_ = fast_switch_ && has_children && resumable_column(s, geo_);
  if (resume_) {
    // Resuming replaces gathering: resume_unit fills gathered_ with the new children only.
    phase_ = Phase::Resume;
    fast_ = false;
  } else if (asks_own_intrinsic_sizes()) {
    // The container's width must be known before its items can be built, so it first asks for its
    // own content sizes.
    phase_ = Phase::ContainerIntrinsic;
  }
  return std::nullopt;
}

const AnswerSlot& FlexSolver::answered(const SolverContext& context, const char* expectation,
                                       bool intrinsic) const {
  // Both checks guard against reading an answer of another kind; each Await phase passes the kind
  // its question asked for.
  support::expect(context.answer.status == AnswerSlot::kAnswered, kChildRefusal);
  support::expect(intrinsic ? context.answer.is_intrinsic() : context.answer.is_fragment(),
                  expectation);
  return context.answer;
}

std::optional<SolverAnswer> FlexSolver::unit(SolverContext& context) {
  // Returning none lets step run the next unit in the same call; returning an answer ends the
  // call, so phase_ is moved on before a question is asked.
  switch (phase_) {
    case Phase::ContainerIntrinsic:
      phase_ = Phase::AwaitContainerIntrinsic;
      return SolverAnswer::ask(intrinsic_question(node_, *style_));
    case Phase::AwaitContainerIntrinsic: {
      const AnswerSlot& a = answered(context, "expected intrinsic flex sizes", true);
      std::optional<std::int32_t> ratio_width;
      // A width from the aspect ratio is at least the content's min-content
      // width (its automatic minimum), within the maximum.
      if (geo_.sizes.inline_transferred_auto_min && geo_.sizes.inline_size)
        ratio_width = std::max(*geo_.sizes.inline_size,
                               std::min(a.min_content(), std::max(geo_.max[0], geo_.min[0])));
      // With a ratio width of 50, min-content 80 and a maximum of 60 the result is 60; without a
      // ratio the width comes from the style, the space and the content sizes.
      auto used = ratio_width ? support::Result<std::int32_t, LengthFailure>(*ratio_width)
                              : block::used_inline_size(geo_.sizes, *style_, space_, context.store,
                                                        a.min_content(), a.max_content);
      if (!used.ok()) return invalid(used.error());
      geo_.sizes.inline_size = *used;
      geo_.sizes.inline_is_basis = true;
      // The new width may settle the height through the ratio; an inner height that is already
      // definite is left as it is below.
      block::apply_aspect_ratio(geo_.sizes, *style_);
      geo_.inner[0] = std::max(sub(*used, geo_.edges[0]), 0);
      geo_.inner_size[0] = *geo_.inner[0];
      if (geo_.sizes.block_size && !geo_.inner[1]) {
        geo_.inner[1] = std::max(sub(*geo_.sizes.block_size, geo_.edges[1]), 0);
        geo_.inner_size[1] = *geo_.inner[1];
      }
      // Percentage column gaps came out as 0 while the width was open and now have a basis.
      auto gaps = resolve_gaps(*style_, geo_.inner[0], geo_.inner[1], context.store);
      if (!gaps.ok()) return invalid(gaps.error());
      geo_.gap[0] = gaps->first;
      geo_.gap[1] = gaps->second;
      phase_ = Phase::Gather;
      return std::nullopt;
    }
    case Phase::Gather:
      return gather(context);
    case Phase::BuildItems:
      return build_item(context);
    case Phase::AwaitItemCross:
    case Phase::AwaitItem:
      return item_answered(context);
    case Phase::LineStart:
      return line_start(context);
    case Phase::AutoMinimums:
    case Phase::AwaitAutoMinimum:
      return auto_minimum(context);
    case Phase::Resolve: {
      // One entry is visited per unit, so a long line can be interrupted; items and factors share
      // indices, which lets the targets be copied back by position.
      FlexLine& line = lines_[line_];
      const std::span<FactorEntry> span(factors_.data() + line.first, line.end - line.first);
      if (!resolution_.visit(span)) return std::nullopt;
      line.targets = 0;
      for (std::size_t i = line.first; i < line.end; ++i) {
        items_[i].target = factors_[i].target;
        line.targets += factors_[i].target;
      }
      cursor_ = line.first;
      phase_ = Phase::LineItems;
      return std::nullopt;
    }
    case Phase::LineItems:
    case Phase::AwaitLineItem:
      return line_item(context);
    case Phase::AlignLines:
      return align_line(context);
    case Phase::PlaceItems:
    case Phase::AwaitStretch:
      return place_item(context);
    case Phase::Positioned:
    case Phase::AwaitPositionedIntrinsic:
    case Phase::AwaitPositioned:
      return positioned(context);
    case Phase::Finish:
      return finish(context);
    case Phase::IntrinsicItems:
    case Phase::AwaitIntrinsicItem:
      return intrinsic_item(context);
    case Phase::IntrinsicFinish:
      // A wrapping column's max-content width is the width of its lines:
      // it lays itself out provisionally to find it.
      if (geo_.main == 1 && geo_.wrap && intrinsic_count_ >= 2 &&
          (geo_.inner[1] || geo_.max[1] != kNoMaximum)) {
        // With fewer than two items, or no limit on the height, there is a single line and the
        // widest item already gives the answer.
        phase_ = Phase::AwaitColumnMeasure;
        SolverQuestion q;
        q.kind = QuestionKind::Provisional;
        q.space = space_;
        q.space.ignore_preferred_inline = true;
        q.node = node_;
        q.context = ContextKind::Flex;
        return SolverAnswer::ask(std::move(q));
      }
      phase_ = Phase::Done;
      return intrinsic_finish();
    case Phase::AwaitColumnMeasure: {
      const AnswerSlot& a = answered(context, "expected column measurement", false);
      measured_max_ = axes_.extent(*context.store.fragment_read(a.fragment()), 0);
      context.store.release_fragment(a.fragment());
      phase_ = Phase::Done;
      return intrinsic_finish();
    }
    case Phase::Resume:
      return resume_unit(context);
    case Phase::Done:
      support::fatal("a finished flex run is not stepped again");
  }
  support::fatal("internal error: entered unreachable code");
}

// One read of the child source per step: display-contents boxes stand in
// for their children, depth first; a skipped child costs its step too.
std::optional<NodeKey> FlexSolver::next_child(SolverContext& context) {
  while (!walk_.empty()) {
    // The index lives in the stack entry and is advanced on return, so the walk picks up in the
    // parent after a nested level runs out.
    auto& [parent, index] = walk_.back();
    const std::span<const NodeKey> children = context.tree.node_children(parent);
    if (index >= children.size()) {
      walk_.pop_back();
      continue;
    }
    return children[index++];
  }
  return std::nullopt;
}

std::optional<SolverAnswer> FlexSolver::gather(SolverContext& context) {
  const std::optional<NodeKey> next = next_child(context);
  // Negative orders come first, then the children of order 0 as met, then positive orders: orders
  // 0, -1, 2, 0 for A, B, C, D give B, A, D, C.
  if (!next) {
    for (const auto& [key, node] : ordered_)
      if (key.first < 0) item_order_.push_back(node);
    item_order_.insert(item_order_.end(), gathered_.begin(), gathered_.end());
    for (const auto& [key, node] : ordered_)
      if (key.first >= 0) item_order_.push_back(node);
    // Factors that add up to less than 1 share only part of the free space, which the fast
    // resolution does not do.
    if (grow_sum_ > 0 && grow_sum_ < 1) fast_ = false;
    cursor_ = 0;
    if (state_ == State::Intrinsic) {
      phase_ = Phase::IntrinsicItems;
    } else {
      phase_ = Phase::BuildItems;
    }
    return std::nullopt;
  }
  const NodeKey child = *next;
  const LayoutStyle& s = context.tree.node_style(child);
  if (s.display == 1) return std::nullopt;
  // Taken before a nested level is pushed; children found deeper are not the container's own, and
  // resuming pairs fragments with the container's own child list.
  const bool direct = walk_.size() == 1;
  if (s.display == 14) {
    walk_.push_back({child, 0});
    resumable_ = false;
    return std::nullopt;
  }
  if (out_of_flow(s)) {
    resumable_ = false;
    // Intrinsic sizes leave out-of-flow children aside; a layout keeps them for the positioned
    // phase.
    if (state_ != State::Intrinsic) out_of_flow_.push_back(child);
    return std::nullopt;
  }
  if (factor_of(s.flex_grow) > 0 || factor_of(s.flex_shrink) > 0) {
    // Only the difference between none, one and more matters, so the count may stop at 255 instead
    // of running on.
    if (flexible_count_ < 255) ++flexible_count_;
    if (flexible_count_ == 1) {
      sole_flexible_ = child;
    } else {
      sole_flexible_.reset();
    }
  }
  if (resumable_) resumable_ = direct && stackable_child(s, *style_);
  // The obstacles are named in the child's own axes; a child of the other
  // orientation takes the full resolution.
  if (axes_.orthogonal(s.writing_mode)) fast_ = false;
  if (fast_) {
    // The sum stops growing once fast_ is off, which does no harm because only the fast path
    // depends on it.
    grow_sum_ += factor_of(s.flex_grow);
    ObstacleFrame f;
    f.main = geo_.main;
    f.basis[0] = geo_.inner[0];
    f.basis[1] = geo_.inner[1];
    f.align_items = style_->align_items;
    const FastPathObstacle obstacle =
        flex_fast_path_obstacle(s, f, context.store, context.tree.calc_table());
    if (obstacle.kind != FastPathObstacle::Kind::None) fast_ = false;
  }
  if (s.order == 0) {
    gathered_.push_back(child);
  } else {
    // The running count makes the key unique and ranks children of equal order by the position
    // they were met in.
    ordered_.emplace(std::pair{s.order, static_cast<std::uint64_t>(ordered_.size())}, child);
  }
  return std::nullopt;
}

Space FlexSolver::item_space(const FlexItem& item, std::optional<std::int32_t> main_border,
                             std::optional<std::int32_t> cross_border) const {
  Space s;
  s.inline_basis = geo_.inner[0];
  s.block_basis = geo_.inner[1];
  s.direction = item.style->direction;
  s.writing_mode = item.style->writing_mode;
  s.measure_key = space_.measure_key;
  const int cross = geo_.cross();
  // The cross size is settled by the first of: the size passed in, the style's definite size, the
  // container's definite size when stretching, and the measured fit size. Without one, the item
  // gets the container's inner cross size less its margins as available space.
  std::optional<std::int32_t> c = cross_border;
  if (!c) c = item.cross_size;
  if (!c && item.stretches && geo_.inner[cross]) c = stretched_size(item, *geo_.inner[cross]);
  if (!c) c = item.fit_cross;
  auto set = [&](int axis, std::optional<std::int32_t> size, std::optional<std::int32_t> avail) {
    SpaceFixed& fixed = axis == 0 ? s.fixed_inline : s.fixed_block;
    SpaceAvailable& available = axis == 0 ? s.inline_available : s.block_available;
    if (size) {
      fixed = {*size, 1};
      available = {SpaceAvailable::Kind::Definite, *size};
    } else if (avail) {
      available = {SpaceAvailable::Kind::Definite, *avail};
    } else {
      // The main axis comes here when no size is forced: the item is measured at its natural
      // length, whatever room the container has.
      available = {SpaceAvailable::Kind::MaxContent, 0};
    }
  };
  set(geo_.main, main_border, std::nullopt);
  std::optional<std::int32_t> cross_available;
  if (geo_.inner[cross])
    cross_available = std::max(sub(*geo_.inner[cross], item.cross_margins()), 0);
  set(cross, c, cross_available);
  // A child of the other orientation is asked in its own axes: its inline
  // side is the container's block side.
  if (orthogonal(item)) {
    // Bases, fixed sizes and available sizes must be swapped together, or the child would read one
    // side's size against the other side's basis.
    std::swap(s.inline_basis, s.block_basis);
    std::swap(s.fixed_inline, s.fixed_block);
    std::swap(s.inline_available, s.block_available);
  }
  return s;
}

SolverQuestion FlexSolver::layout_question(const FlexItem& item, QuestionKind kind,
                                           Space space) const {
  SolverQuestion q;
  // A provisional run asks its in-flow items provisionally too, even where the caller wanted a
  // final layout.
  q.kind = kind_ == QuestionKind::Provisional ? QuestionKind::Provisional : kind;
  q.space = std::move(space);
  q.node = item.node;
  q.context = context_kind_of_display(item.style->display);
  return q;
}

SolverQuestion FlexSolver::intrinsic_question(NodeKey node, const LayoutStyle& style) const {
  SolverQuestion q;
  q.kind = QuestionKind::Intrinsic;
  const bool self = node == node_;
  // The container asking about itself uses the bases of its own question; children use its inner
  // sizes.
  q.intrinsic.inline_basis = self ? space_.inline_basis : geo_.inner[0];
  q.intrinsic.block_basis = self ? space_.block_basis : geo_.inner[1];
  if (!self && axes_.orthogonal(style.writing_mode))
    std::swap(q.intrinsic.inline_basis, q.intrinsic.block_basis);
  if (self && space_.fixed_block.present()) q.intrinsic.forced_block = space_.fixed_block.value;
  q.intrinsic.context_word = space_.measure_key;
  q.intrinsic.direction = style.direction;
  q.intrinsic.writing_mode = style.writing_mode;
  bool keyword = block::has_inline_keyword(style);
  if (!self && axes_.orthogonal(style.writing_mode)) {
    // The child's own inline size is its height in the container's axes.
    LayoutStyle own = style;
    // The inline keyword test looks at the width properties, so they are exchanged with the height
    // ones on a copy before asking.
    std::swap(own.width, own.height);
    std::swap(own.min_width, own.min_height);
    std::swap(own.max_width, own.max_height);
    keyword = block::has_inline_keyword(own);
  }
  // For the container itself a flag set on its own question is carried over, so the nested
  // question keeps ignoring the same preferred size.
  q.intrinsic.flags[0] = keyword || (self && space_.ignore_preferred_inline);
  q.intrinsic.flags[1] = keyword || (self && space_.ignore_preferred_block);
  q.node = node;
  q.context = context_kind_of_display(style.display);
  return q;
}

std::int32_t FlexSolver::stretched_size(const FlexItem& item, std::int32_t line_cross) const {
  // For a line of 100 with margins of 10 on both sides the item gets 80, a maximum of 60 makes it
  // 60, and a larger minimum beats both.
  const std::int32_t v = std::max(sub(line_cross, item.cross_margins()), 0);
  return std::max(std::min(v, item.cross_max), item.cross_min);
}

void FlexSolver::hold(FlexItem& item, FragmentId id) {
  // The item takes over one reference; a fragment it already holds must be dropped first, since
  // its id is overwritten here.
  item.fragment = id;
  item.held = true;
}

void FlexSolver::drop_fragment(LayoutStoreCell& store, FlexItem& item) {
  // Calling this on an item without a fragment does nothing, and clearing held keeps a second call
  // from releasing twice.
  if (!item.held) return;
  store.release_fragment(item.fragment);
  item.held = false;
  item.fragment = 0;
}

std::optional<SolverAnswer> FlexSolver::build_item(SolverContext& context) {
  if (cursor_ == item_order_.size()) {
    end_build();
    return std::nullopt;
  }
  const NodeKey node = item_order_[cursor_];
  const TreeView::NodeViewRecord view = context.tree.node_view(node);
  auto built = build_flex_item(node, turned_style(context.tree, node),
                               view.has_measurer && view.children.empty(), frame(), context.store);
  if (!built.ok()) return invalid(built.error());
  // The item joins items_ before its content is known; item_answered finds it as the last one, and
  // cursor_ moves on only when it is complete.
  items_.push_back(std::move(*built));
  FlexItem& item = items_.back();
  // Keyword limits along the child's inline axis need its intrinsic sizes even if the base is
  // known.
  const bool keyword_limits = !main_is_child_block(item) && (keyword_bits(main_min_length(item)) ||
                                                             keyword_bits(main_max_length(item)));
  // An automatic minimum alone does not force a measurement when the base is known: auto_minimum
  // asks for it later if the line has to shrink.
  const bool needs_content = (item.auto_min && !item.base) || keyword_limits;
  if (!item.base && sole_flexible_shortcut(item)) item.base = *item.min_main;
  if (item.base && !needs_content) {
    add_item_to_line(item);
    ++cursor_;
    return std::nullopt;
  }
  // Along the child's inline axis intrinsic sizes are enough; along its block axis it has to be
  // laid out.
  if (!main_is_child_block(item)) {
    phase_ = Phase::AwaitItem;
    return SolverAnswer::ask(intrinsic_question(node, *item.style));
  }
  const int cross = geo_.cross();
  // A height depends on a width, so an item with no cross size of its own is first asked for the
  // intrinsic sizes that fit_cross is worked out from.
  if (!item.cross_size && !(item.stretches && geo_.inner[cross])) {
    phase_ = Phase::AwaitItemCross;
    return SolverAnswer::ask(intrinsic_question(node, *item.style));
  }
  phase_ = Phase::AwaitItem;
  SolverQuestion q = layout_question(item, measuring_kind(context, item),
                                     item_space(item, std::nullopt, std::nullopt));
  // A resumed column's new child may have been laid out in this space
  // before: the tree answers it without a question.
  if (resume_ && q.kind == QuestionKind::Layout) {
    if (const std::optional<FragmentId> cached = context.store.cached_layout(q)) {
      // The cached fragment is put in the answer slot as if the question had been asked; phase_ is
      // already AwaitItem, as item_answered expects.
      context.answer = AnswerSlot::of_fragment(*cached);
      return item_answered(context);
    }
  }
  return SolverAnswer::ask(std::move(q));
}

std::optional<SolverAnswer> FlexSolver::item_answered(SolverContext& context) {
  FlexItem& item = items_.back();
  const int cross = geo_.cross();
  if (phase_ == Phase::AwaitItemCross) {
    const AnswerSlot& a =
        answered(context, "expected the flex item's intrinsic inline sizes", true);
    std::optional<std::int32_t> available;
    if (geo_.inner[cross]) available = std::max(sub(*geo_.inner[cross], item.cross_margins()), 0);
    std::int32_t c =
        content_size_of(own_inline_keyword(item), a.min_content(), a.max_content, available);
    // The fitted width is clamped here because item_space passes it on as a fixed size without
    // looking at the limits.
    c = std::max(std::min(c, item.cross_max), item.cross_min);
    item.fit_cross = c;
    phase_ = Phase::AwaitItem;
    return SolverAnswer::ask(layout_question(item, measuring_kind(context, item),
                                             item_space(item, std::nullopt, std::nullopt)));
  }
  if (!main_is_child_block(item)) {
    const AnswerSlot& a =
        answered(context, "expected the flex item's intrinsic inline sizes", true);
    std::optional<std::int32_t> available;
    const int m = geo_.main;
    if (geo_.inner[m]) available = std::max(sub(*geo_.inner[m], item.main_margins()), 0);
    item.min_content = a.min_content();
    // Keyword minimum and maximum widths take the content's sizes.
    auto keyword_size = [&](std::uint8_t k) {
      return content_size_of(k, a.min_content(), a.max_content, available);
    };
    if (const std::uint8_t k = keyword_bits(main_min_length(item))) {
      // A keyword minimum can only raise the limit and becomes a stated minimum, which turns the
      // automatic one off.
      item.main_min = std::max(item.main_min, keyword_size(k));
      item.min_main = std::max(sub(item.main_min, item.main_edges), 0);
      item.auto_min = false;
    }
    if (const std::uint8_t k = keyword_bits(main_max_length(item)))
      item.main_max = std::min(item.main_max, keyword_size(k));
    // Comes after the maximum is final, since the content-based minimum may not exceed it.
    if (item.auto_min) item.content_min = content_based_minimum(item, a.min_content());
    if (!item.base) {
      // Without a keyword the base is the max-content size: min 40, max 100 and edges of 10 give
      // 90.
      const std::int32_t content = content_size_of(item.main_keyword == 0 ? 2 : item.main_keyword,
                                                   a.min_content(), a.max_content, available);
      item.base = std::max(sub(content, item.main_edges), 0);
    }
  } else {
    const AnswerSlot& a = answered(context, "expected the flex item's fragment", false);
    const std::shared_ptr<const Fragment> f = context.store.fragment_read(a.fragment());
    // The measured fragment is kept because line_item can use it as it is if the resolved size
    // turns out equal.
    hold(item, a.fragment());
    const std::int32_t main = fragment_main(*f);
    item.min_content = main;
    if (item.auto_min) item.content_min = content_based_minimum(item, main);
    if (!item.base) item.base = std::max(sub(main, item.main_edges), 0);
  }
  add_item_to_line(item);
  ++cursor_;
  phase_ = Phase::BuildItems;
  return std::nullopt;
}

// Whatever its content, a sole child that both grows and shrinks by at
// least 1 ends at the free space left by the others, within its limits; so
// when the container's main size is fixed and the child states its
// minimum, that minimum serves as its base and the measurement is spared.
bool FlexSolver::sole_flexible_shortcut(const FlexItem& item) const {
  const LayoutStyle& s = *item.style;
  if (flexible_count_ != 1 || sole_flexible_ != item.node || item.auto_min || !item.min_main)
    return false;
  if (!(factor_of(item.grow) >= 1) || !(factor_of(item.shrink) >= 1)) return false;
  // Wrapping rules the shortcut out because line breaks depend on the hypothetical size, which
  // comes from the base.
  if (geo_.wrap || !geo_.inner[geo_.main] || style_->has_aspect_ratio) return false;
  if (space_.fragmentation_marker || space_.fragmentation_range) return false;
  // A column item of no settled width is measured for its width too.
  if (geo_.main == 1 && !item.cross_size && !(item.stretches && geo_.inner[0])) return false;
  for (const StyleLength* l : {&s.width, &s.height, &s.min_width, &s.min_height, &s.max_width,
                               &s.max_height, &s.flex_basis})
    if (keyword_bits(*l) != 0) return false;
  return !s.has_aspect_ratio && !orthogonal(item);
}

void FlexSolver::add_item_to_line(FlexItem& item) {
  const std::int32_t h = item.hypothetical_size();
  item.hypothetical = h;
  const std::int64_t outer = static_cast<std::int64_t>(h) + item.main_edges + item.main_margins();
  const std::int64_t gap = geo_.main_gap();
  const int m = geo_.main;
  // The limit stays empty when nothing bounds the main size, and then the line does not break. A
  // min-content question uses the minimum size less the edges, 0 without a minimum, so in a
  // wrapping row items with some extent go on lines of their own.
  std::optional<std::int64_t> limit;
  const SpaceAvailable& avail = m == 0 ? space_.inline_available : space_.block_available;
  if (geo_.inner[m]) {
    limit = *geo_.inner[m];
  } else if (m == 0 && avail.kind == SpaceAvailable::Kind::MinContent) {
    limit = std::max<std::int64_t>(
        static_cast<std::int64_t>(std::max(std::min(0, geo_.max[m]), geo_.min[m])) - geo_.edges[m],
        0);
  } else if (geo_.max[m] != kNoMaximum) {
    limit = std::max<std::int64_t>(
        static_cast<std::int64_t>(std::max(geo_.max[m], geo_.min[m])) - geo_.edges[m], 0);
  }
  const std::size_t index = items_.size() - 1;
  // The first item of a line is accepted whatever its size. With a limit of 300, 200 used and a
  // gap of 10, an item of 100 makes 310 and opens a new line.
  const bool new_line =
      lines_.empty() || (geo_.wrap && limit && lines_.back().end > lines_.back().first &&
                         lines_.back().used + gap + outer > *limit);
  if (new_line) {
    if (!lines_.empty()) close_line();
    FlexLine line;
    line.first = line.end = index;
    lines_.push_back(line);
  }
  FlexLine& line = lines_.back();
  const bool had = line.end > line.first;
  line.end = index + 1;
  line.used += outer + (had ? gap : 0);
  // extras collects what does not flex, the edges, margins and gaps, so the inner size less extras
  // is the room for content boxes.
  line.extras += static_cast<std::int64_t>(item.main_edges) + item.main_margins() + (had ? gap : 0);
  line.bases += item.base.value_or(0);
  line.grow += factor_of(item.grow);
  line.shrinkable = line.shrinkable || factor_of(item.shrink) > 0;
  const ItemFrame f = frame();
  line.auto_margins += (item.auto_margin[start_side(m, geo_.reversed[m])] ? 1u : 0u) +
                       (item.auto_margin[end_side(m, geo_.reversed[m])] ? 1u : 0u);
  if (item.baseline_aligned(f)) line.has_baseline_items = true;
  FactorEntry e;
  e.base = item.base.value_or(0);
  // An automatic minimum enters as 0 here and is replaced by auto_minimum if the line shrinks.
  e.minimum = item.min_content_box();
  e.maximum = item.max_content_box();
  e.grow = item.grow;
  e.shrink = item.shrink;
  e.target = e.base;
  // The line's growth up to and including this item, which the fast resolution needs in place
  // before it starts.
  e.prefix = line.grow;
  factors_.push_back(e);
}

void FlexSolver::close_line() {
  // Runs when a following line opens, so end_build has to call it for the last one.
  widest_ = std::max(widest_, lines_.back().used);
}

std::int32_t FlexSolver::container_inner_size(int axis, std::int64_t content) const {
  const std::int64_t outer = content + geo_.edges[axis];
  // Limits apply to the border box: content of 200, edges of 20 and a maximum of 150 leave an
  // inner size of 130.
  std::int64_t v = std::min<std::int64_t>(outer, geo_.max[axis]);
  v = std::max<std::int64_t>(v, geo_.min[axis]);
  const std::int32_t from_content = std::max(sat(v - geo_.edges[axis]), 0);
  if (!geo_.inner[axis]) return from_content;
  // A height from the aspect ratio still grows to hold the content (its
  // automatic minimum).
  if (axis == 1 && geo_.sizes.block_transferred_auto_min)
    return std::max(*geo_.inner[axis], from_content);
  return *geo_.inner[axis];
}

QuestionKind FlexSolver::measuring_kind(SolverContext& context, const FlexItem& item) const {
  // A child of the other orientation in a row is measured provisionally.
  if (geo_.main == 0) return QuestionKind::Provisional;
  // The layout that measures a column item's height is its final one only
  // while its width cannot change that height and the width it was given is
  // the one it keeps.
  const bool may_stretch = item.stretches && !geo_.inner[geo_.cross()];
  if (may_stretch || geo_.wrap || !width_independent_height(context.tree, item.node))
    return QuestionKind::Provisional;
  return QuestionKind::Layout;
}

bool FlexSolver::asks_own_intrinsic_sizes() const {
  const LayoutStyle& s = *style_;
  // Its width from the aspect ratio has the content's min-content width as
  // its minimum.
  if (geo_.sizes.inline_transferred_auto_min && !space_.fixed_inline.present() &&
      !space_.ignore_preferred_inline)
    return true;
  if (geo_.inner[0]) return false;
  // A row needs its width before lines can be formed. A column without keyword or ratio goes on
  // without one and takes it from its items once they are laid out.
  if (geo_.main == 0) return true;
  // A keyword width is the content's, unless the question asks for the
  // content as it is: a wrapping column measuring its own lines asks so,
  // and must not ask for its intrinsic sizes again (nor its ratio width's
  // minimum, above).
  if (block::has_inline_keyword(s)) return !space_.ignore_preferred_inline;
  // A column whose block size will come from its width through the ratio.
  return s.has_aspect_ratio && !geo_.inner[1] && !space_.ignore_preferred_inline &&
         !space_.ignore_preferred_block;
}

void FlexSolver::end_build() {
  if (!lines_.empty()) close_line();
  const int m = geo_.main;
  // Only inner_size is set. inner stays empty for a size taken from content, so percentages go on
  // treating it as indefinite.
  geo_.inner_size[m] = container_inner_size(m, widest_);
  line_ = 0;
  cross_sum_ = 0;
  phase_ = Phase::LineStart;
}

std::optional<SolverAnswer> FlexSolver::line_start(SolverContext&) {
  if (line_ == lines_.size()) {
    const int c = geo_.cross();
    // Reached when all lines have been laid out: their cross sizes and gaps are known, so the
    // container's cross size can be settled before lines are aligned.
    geo_.inner_size[c] = container_inner_size(c, cross_sum_);
    line_ = 0;
    cursor_ = 0;
    cross_running_ = 0;
    free_cross_ = static_cast<std::int64_t>(geo_.inner_size[c]) - cross_sum_;
    positioned_cursor_ = 0;
    phase_ = lines_.empty() ? Phase::Positioned : Phase::AlignLines;
    return std::nullopt;
  }
  FlexLine& line = lines_[line_];
  const std::int64_t a = geo_.inner_size[geo_.main];
  const std::int64_t free_space = a - line.extras;
  // A line whose items are larger than the room needs shrinking, which the fast resolution cannot
  // do; the switch stays off for later lines too.
  if (free_space < line.used - line.extras && line.shrinkable) fast_ = false;
  const std::size_t count = line.end - line.first;
  if (fast_) {
    resolution_.start(ResolutionMode::Fast, free_space, line.bases, count);
    phase_ = Phase::Resolve;
    return std::nullopt;
  }
  // The mode follows the hypothetical sizes: below the inner size the line grows, otherwise it
  // shrinks.
  resolution_.start(line.used < a ? ResolutionMode::Grow : ResolutionMode::Shrink, free_space, 0,
                    count);
  // Automatic minimums can hold an item back only when the line overflows, so measuring for them
  // is put off until then.
  if (line.used > a && line.shrinkable) {
    cursor_ = line.first;
    phase_ = Phase::AutoMinimums;
  } else {
    phase_ = Phase::Resolve;
  }
  return std::nullopt;
}

// A shrinking line's items take their content-based minimums; an item
// whose content was not measured for its base is asked now.
std::optional<SolverAnswer> FlexSolver::auto_minimum(SolverContext& context) {
  const FlexLine& line = lines_[line_];
  if (phase_ == Phase::AwaitAutoMinimum) {
    FlexItem& item = items_[cursor_];
    if (!main_is_child_block(item)) {
      const AnswerSlot& a =
          answered(context, "expected the flex item's intrinsic inline sizes", true);
      item.content_min = content_based_minimum(item, a.min_content());
    } else {
      const AnswerSlot& a = answered(context, "expected the flex item's fragment", false);
      const std::shared_ptr<const Fragment> f = context.store.fragment_read(a.fragment());
      item.content_min = content_based_minimum(item, fragment_main(*f));
      // This layout served for its measure only and is not held by the item.
      context.store.release_fragment(a.fragment());
    }
    // The entry must be updated before Resolve starts, because the resolution reads limits from
    // factors_ and not from the item.
    factors_[cursor_].minimum = *item.content_min;
    ++cursor_;
    phase_ = Phase::AutoMinimums;
    return std::nullopt;
  }
  if (cursor_ == line.end) {
    phase_ = Phase::Resolve;
    return std::nullopt;
  }
  FlexItem& item = items_[cursor_];
  if (!item.auto_min) {
    ++cursor_;
    return std::nullopt;
  }
  if (item.content_min) {
    factors_[cursor_].minimum = *item.content_min;
    ++cursor_;
    return std::nullopt;
  }
  phase_ = Phase::AwaitAutoMinimum;
  if (!main_is_child_block(item))
    return SolverAnswer::ask(intrinsic_question(item.node, *item.style));
  return SolverAnswer::ask(layout_question(item, QuestionKind::Provisional,
                                           item_space(item, std::nullopt, std::nullopt)));
}

std::optional<SolverAnswer> FlexSolver::line_item(SolverContext& context) {
  FlexLine& line = lines_[line_];
  if (phase_ == Phase::AwaitLineItem) {
    FlexItem& item = items_[cursor_];
    const AnswerSlot& a = answered(context, "expected the flex item's fragment", false);
    hold(item, a.fragment());
    record_line_item(item, *context.store.fragment_read(a.fragment()));
    ++cursor_;
    phase_ = Phase::LineItems;
    return std::nullopt;
  }
  if (cursor_ == line.end) {
    // Aligned items can need more than the largest of them: ascents of 30 and 10 with descents of
    // 5 and 40 need 70, though the items measure 35 and 50.
    if (line.first_group)
      line.cross = std::max(line.cross, add(line.first_ascent, line.first_descent));
    if (line.last_group)
      line.cross = std::max(line.cross, add(line.last_ascent, line.last_descent));
    cross_sum_ += line.cross + (line_ > 0 ? geo_.cross_gap() : 0);
    ++line_;
    phase_ = Phase::LineStart;
    return std::nullopt;
  }
  FlexItem& item = items_[cursor_];
  const std::int32_t main_border = add(item.target, item.main_edges);
  if (item.held) {
    const std::shared_ptr<const Fragment> f = context.store.fragment_read(item.fragment);
    // The fragment that measured the item is used as it is when its main size came out as
    // resolved; one that carries out-of-flow boxes is laid out again.
    if (fragment_main(*f) == main_border && f->positioned.empty()) {
      record_line_item(item, *f);
      ++cursor_;
      return std::nullopt;
    }
    drop_fragment(context.store, item);
  }
  // The line's cross size is not known yet, so an item that may stretch to it is laid out
  // provisionally and settled in place_item. In a single line of definite cross size item_space
  // has already given the stretched size.
  const bool may_stretch = item.stretches && !(!geo_.wrap && geo_.inner[geo_.cross()]);
  phase_ = Phase::AwaitLineItem;
  return SolverAnswer::ask(
      layout_question(item, may_stretch ? QuestionKind::Provisional : QuestionKind::Layout,
                      item_space(item, main_border, std::nullopt)));
}

// A vertical column of right-to-left direction exchanges the two groups.
bool FlexSolver::in_last_group(const FlexItem& item) const {
  const bool swap = axes_.vertical() && geo_.main == 1 && (style_->direction & 1) != 0;
  return (item.align == kAlignLastBaseline) != swap;
}

void FlexSolver::record_line_item(FlexItem& item, const Fragment& f) {
  FlexLine& line = lines_[line_];
  const ItemFrame fr = frame();
  item.used_cross = fragment_cross(f);
  line.cross = std::max(line.cross, add(item.used_cross, item.cross_margins()));
  if (item.baseline_aligned(fr)) {
    // A child of a vertical writing mode has no baseline of its own; a
    // vertical container centres what has none. Columns align too.
    const std::int32_t none = axes_.vertical() ? item.used_cross / 2 : item.used_cross;
    std::int32_t b = none;
    if (!block::is_vertical(item.style->writing_mode)) {
      // A last-baseline item falls back to its first baseline before it falls back to the value
      // set above.
      if (item.align == kAlignLastBaseline && f.last_baseline)
        b = *f.last_baseline;
      else if (f.first_baseline)
        b = *f.first_baseline;
    }
    // Distances run from the flow start, so a reversed cross axis turns the baseline around: 40 in
    // a box of 50 becomes 10.
    if (geo_.reversed[geo_.cross()]) b = sub(item.used_cross, b);
    item.baseline = b;
    // Ascent and descent include the margins, which keeps margin boxes inside the line when
    // baselines are lined up.
    const std::int32_t ascent = add(b, item.cross_start_margin(fr));
    const std::int32_t descent = add(sub(item.used_cross, b), item.cross_end_margin(fr));
    if (in_last_group(item)) {
      line.last_group = true;
      line.last_ascent = std::max(line.last_ascent, ascent);
      line.last_descent = std::max(line.last_descent, descent);
    } else {
      line.first_group = true;
      line.first_ascent = std::max(line.first_ascent, ascent);
      line.first_descent = std::max(line.first_descent, descent);
    }
  }
}

std::optional<SolverAnswer> FlexSolver::align_line(SolverContext&) {
  if (line_ == lines_.size()) {
    positioned_cursor_ = 0;
    phase_ = Phase::Positioned;
    return std::nullopt;
  }
  FlexLine& line = lines_[line_];
  const std::int64_t n = static_cast<std::int64_t>(lines_.size());
  const std::int64_t free_space = free_cross_;
  const std::uint8_t ac = style_->align_content;
  const bool stretch_code = ac == 0 || ac == 1;
  const bool reversed = geo_.flex_reverse[geo_.cross()];
  std::int64_t position = cross_running_;
  if (geo_.wrap && (!stretch_code || free_space <= 0)) {
    position += content_offset(align_content_distribution(ac, reversed), reversed,
                               static_cast<std::int64_t>(line_), n, free_space);
  } else if (!geo_.wrap) {
    // A single line takes on the container's whole inner cross size; the free space may be
    // negative, which shrinks the line back to it.
    line.cross = sat(static_cast<std::int64_t>(line.cross) + free_space);
  } else {
    const std::int64_t i =
        reversed ? n - 1 - static_cast<std::int64_t>(line_) : static_cast<std::int64_t>(line_);
    // Differences of share points add up to the free space: 5 over 2 lines gives 3 and 2, and the
    // mirrored index makes it 2 and 3 when reversed.
    line.cross =
        sat(line.cross + share_point(free_space, i + 1, n) - share_point(free_space, i, n));
  }
  line.position = sat(position);
  // Leaves the distribution offset out, because content_offset counts from the flow start for each
  // line and would otherwise be added twice.
  cross_running_ += line.cross + geo_.cross_gap();
  main_position_ = 0;
  auto_passed_ = 0;
  cursor_ = line.first;
  phase_ = Phase::PlaceItems;
  return std::nullopt;
}

std::optional<SolverAnswer> FlexSolver::place_item(SolverContext& context) {
  FlexLine& line = lines_[line_];
  const ItemFrame fr = frame();
  const int m = geo_.main;
  const int c = geo_.cross();
  if (phase_ == Phase::PlaceItems) {
    if (cursor_ == line.end) {
      ++line_;
      phase_ = Phase::AlignLines;
      return std::nullopt;
    }
    FlexItem& item = items_[cursor_];
    if (item.stretches) {
      const std::int32_t s = stretched_size(item, line.cross);
      // A fragment already at the stretched size is kept; otherwise it is released before the new
      // question, as hold would overwrite its id.
      if (!item.held || item.used_cross != s) {
        drop_fragment(context.store, item);
        phase_ = Phase::AwaitStretch;
        return SolverAnswer::ask(layout_question(
            item, QuestionKind::Layout, item_space(item, add(item.target, item.main_edges), s)));
      }
    }
  } else {
    FlexItem& item = items_[cursor_];
    const AnswerSlot& a = answered(context, "expected stretched fragment", false);
    hold(item, a.fragment());
    item.used_cross = fragment_cross(*context.store.fragment_read(a.fragment()));
    phase_ = Phase::PlaceItems;
  }
  FlexItem& item = items_[cursor_];
  const std::shared_ptr<const Fragment> f = context.store.fragment_read(item.fragment);
  const std::int32_t main_size = fragment_main(*f);
  const std::int32_t cross_size = fragment_cross(*f);

  // Main axis: auto margins take positive free space, else justify-content.
  const std::int64_t k = static_cast<std::int64_t>(geo_.inner_size[m]) - line.extras - line.targets;
  const std::int64_t j = static_cast<std::int64_t>(line.auto_margins);
  const bool start_auto = item.auto_margin[start_side(m, geo_.reversed[m])];
  const bool end_auto = item.auto_margin[end_side(m, geo_.reversed[m])];
  // Counts the auto margins that lie before the item, its own start margin included but not its
  // end margin.
  const std::int64_t passed = static_cast<std::int64_t>(auto_passed_) + (start_auto ? 1 : 0);
  std::int64_t offset = 0;
  const bool main_reversed = geo_.flex_reverse[m];
  if (j > 0 && k > 0) {
    const __int128 K = k, J = j, I = passed;
    // Each auto margin takes an equal share, rounded cumulatively: 9 units for one item with two
    // auto margins put it at 5, or at 4 in a reversed flow.
    offset = main_reversed ? static_cast<std::int64_t>(K - (J + 2 * K * (J - I)) / (2 * J))
                           : static_cast<std::int64_t>((J + 2 * K * I) / (2 * J));
  } else {
    // Also used with auto margins when there is no positive free space for them to take.
    offset = content_offset(justify_distribution(style_->justify_content, main_reversed),
                            main_reversed, static_cast<std::int64_t>(cursor_ - line.first),
                            static_cast<std::int64_t>(line.end - line.first), k);
  }
  std::int64_t pos[2];
  pos[m] = main_position_ + item.main_start_margin(fr) + offset;
  // As with lines, the offset is cumulative and stays out of the running position. The fragment's
  // own size is added, not the target.
  main_position_ += static_cast<std::int64_t>(item.main_start_margin(fr)) + main_size +
                    item.main_end_margin(fr) + geo_.main_gap();
  auto_passed_ += (start_auto ? 1u : 0u) + (end_auto ? 1u : 0u);

  // Cross axis.
  const std::int64_t n = static_cast<std::int64_t>(line.cross) - item.cross_start_margin(fr) -
                         cross_size - item.cross_end_margin(fr);
  const bool cross_reversed = geo_.flex_reverse[c];
  std::int64_t cross_offset = 0;
  // An auto start margin takes the positive free space, or half of it when the end margin is auto
  // as well. With only the end margin auto the offset stays 0.
  if (item.cross_start_auto(fr)) {
    cross_offset = std::max<std::int64_t>(n, 0);
    if (item.cross_end_auto(fr)) cross_offset /= 2;
  } else if (!item.cross_end_auto(fr)) {
    // kAlignStart and kAlignEnd keep to the axis's own ends, so they change places when the cross
    // flow is reversed; kAlignFlexEnd follows the flow, and normal, stretch and flex-start stay at
    // offset 0.
    switch (item.align) {
      case kAlignStart:
        cross_offset = cross_reversed ? n : 0;
        break;
      case kAlignEnd:
        cross_offset = cross_reversed ? 0 : n;
        break;
      case kAlignFlexEnd:
        cross_offset = n;
        break;
      case kAlignCenter:
        cross_offset = cross_reversed ? n - n / 2 : n / 2;
        break;
      case kAlignBaseline:
      case kAlignLastBaseline:
        if (item.baseline_aligned(fr)) {
          const std::int64_t ascent =
              static_cast<std::int64_t>(item.baseline) + item.cross_start_margin(fr);
          // The first group lines up from the line's start, the last group from its end. In a line
          // of 100 with a last descent of 20, a last-group item with an ascent of 30 moves by 50.
          cross_offset = in_last_group(item)
                             ? static_cast<std::int64_t>(line.cross) - line.last_descent - ascent
                             : line.first_ascent - ascent;
        }
        break;
      default:
        break;
    }
  }
  pos[c] = static_cast<std::int64_t>(line.position) + item.cross_start_margin(fr) + cross_offset;

  // (x, y) is the position along the container's inline and block axes.
  const std::int32_t size[2] = {axes_.extent(*f, 0), axes_.extent(*f, 1)};
  // Flow positions become positions from the axis origin: with an inner size of 300, a box of 50
  // at 20 lands at 230.
  for (int a = 0; a < 2; ++a)
    if (geo_.reversed[a]) pos[a] = geo_.inner_size[a] - pos[a] - size[a];
  std::int32_t x = sat(pos[0] + geo_.sizes.inline_start);
  std::int32_t y = sat(pos[1] + geo_.sizes.block_start);
  if (item.relative) {
    // Applied after the running position has moved on, so a relative offset does not affect the
    // items that follow.
    auto r = block::relative_offset(*item.style, geo_.inner[0], geo_.inner[1], context.store);
    if (!r.ok()) return invalid(r.error());
    x = add(x, r->x);
    y = add(y, r->y);
  }
  const auto [px, py] = physical_point(x, y, *f);
  placements_.push_back({px, py, item.fragment});
  // placements_ owns the reference now; clearing held keeps release_held from releasing it a
  // second time.
  item.held = false;

  // Baselines: the first line's first item, or its first baseline-aligned
  // one; the last line's last baseline-aligned item, or its last item. A
  // horizontal container takes an orthogonal child's block end.
  const bool aligned = item.align == kAlignBaseline && item.baseline_aligned(fr);
  const bool own_baselines = axes_.vertical() || !orthogonal(item);
  const std::int32_t own_first = own_baselines ? f->first_baseline.value_or(size[1]) : size[1];
  const std::int32_t own_last = own_baselines ? f->last_baseline.value_or(size[1]) : size[1];
  // In a row with reversed wrapping the last line comes first along the block axis, so the first
  // baseline is taken from it.
  const std::size_t first_line = geo_.flex_reverse[c] && m == 0 ? lines_.size() - 1 : 0;
  if (line_ == first_line &&
      (!first_baseline_ ||
       (!first_from_baseline_ && (aligned || (m == 0 && geo_.flex_reverse[m]))))) {
    // In a reversed row each later item replaces the value until a baseline-aligned one is met;
    // otherwise only such an item replaces the first.
    first_baseline_ = add(y, own_first);
    first_from_baseline_ = aligned;
  }
  // Later items overwrite the value until a baseline-aligned one sets it; after that only aligned
  // items do.
  if (line_ + 1 == lines_.size() && (!last_from_baseline_ || aligned)) {
    last_baseline_ = add(y, own_last);
    last_from_baseline_ = last_from_baseline_ || aligned;
  }

  if (f->width >= 1 && f->height >= 1) {
    const std::int64_t box[4] = {px, py, static_cast<std::int64_t>(px) + f->width,
                                 static_cast<std::int64_t>(py) + f->height};
    if (!has_bounds_) {
      std::copy(box, box + 4, bounds_);
      has_bounds_ = true;
    } else {
      bounds_[0] = std::min(bounds_[0], box[0]);
      bounds_[1] = std::min(bounds_[1], box[1]);
      bounds_[2] = std::max(bounds_[2], box[2]);
      bounds_[3] = std::max(bounds_[3], box[3]);
    }
  }
  // A scroll container's content reaches to its items' margin boxes.
  if (block::is_scroll_container(*style_)) {
    const Edges pm = block::physical_edges(item.margin, axes_.writing_mode);
    const std::int64_t box[4] = {static_cast<std::int64_t>(px) - pm[3],
                                 static_cast<std::int64_t>(py) - pm[0],
                                 static_cast<std::int64_t>(px) + f->width + pm[1],
                                 static_cast<std::int64_t>(py) + f->height + pm[2]};
    if (!has_scroll_bounds_) {
      std::copy(box, box + 4, scroll_bounds_);
      has_scroll_bounds_ = true;
    } else {
      scroll_bounds_[0] = std::min(scroll_bounds_[0], box[0]);
      scroll_bounds_[1] = std::min(scroll_bounds_[1], box[1]);
      scroll_bounds_[2] = std::max(scroll_bounds_[2], box[2]);
      scroll_bounds_[3] = std::max(scroll_bounds_[3], box[3]);
    }
  }
  // Boxes travelling up stay in the axes of the fragments they cross.
  for (const PendingPositioned& p : f->positioned) {
    // Static positions were relative to the child and are moved by the child's own position.
    PendingPositioned moved = p;
    moved.static_x = add(p.static_x, x);
    moved.static_y = add(p.static_y, y);
    if (p.position == 2 && style_->position_type != 0) {
      to_place_.push_back(moved);
      // own_child_ runs parallel to to_place_; false marks a box that came up from a descendant
      // and keeps its static position as given.
      own_child_.push_back(false);
    } else
      travelling_.push_back(moved);
  }
  if (!f->positioned.empty()) resumable_ = false;
  ++cursor_;
  return std::nullopt;
}

// Out-of-flow children: queued with the content box's corner as their
// static position, then laid out against the padding box when the
// container is their containing block, else handed up.
std::optional<SolverAnswer> FlexSolver::positioned(SolverContext& context) {
  const block::BoxSizes& s = geo_.sizes;
  // Worked out on each call from sizes that are final by this phase; the padding box is the basis
  // for insets, margins and sizes.
  const std::int32_t width = add(geo_.inner_size[0], geo_.edges[0]);
  const std::int32_t height = add(geo_.inner_size[1], geo_.edges[1]);
  const std::int32_t pad_x = s.border[3];
  const std::int32_t pad_y = s.border[0];
  const std::int32_t pad_w = std::max(sub(sub(width, s.border[1]), s.border[3]), 0);
  const std::int32_t pad_h = std::max(sub(sub(height, s.border[0]), s.border[2]), 0);
  // The first pass sorts one child per unit into boxes placed here and boxes handed up.
  // positioned_cursor_ serves both this pass and the placing pass, so it is set back in between.
  if (!queued_) {
    if (positioned_cursor_ < out_of_flow_.size()) {
      const NodeKey child = out_of_flow_[positioned_cursor_++];
      const LayoutStyle& cs = context.tree.node_style(child);
      PendingPositioned p{child, s.inline_start, s.block_start, cs.position_type};
      if (cs.position_type == 2 && style_->position_type != 0) {
        to_place_.push_back(p);
        own_child_.push_back(true);
      } else {
        // Its containing block aligns it in the content box as this
        // container would have.
        p.static_width = geo_.inner_size[0];
        p.static_height = geo_.inner_size[1];
        std::uint8_t kinds[2];
        for (int axis = 0; axis < 2; ++axis)
          kinds[axis] = axis == geo_.main
                            ? static_main_kind(style_->justify_content, geo_.flex_reverse[axis],
                                               geo_.reversed[axis])
                            : static_cross_kind(cs.align_self, style_->align_items,
                                                geo_.flex_reverse[axis], geo_.reversed[axis]);
        p.kind_x = kinds[0];
        p.kind_y = kinds[1];
        travelling_.push_back(p);
      }
      return std::nullopt;
    }
    queued_ = true;
    positioned_cursor_ = 0;
  }
  if (phase_ == Phase::Positioned) {
    if (positioned_cursor_ == to_place_.size()) {
      phase_ = Phase::Finish;
      return std::nullopt;
    }
    const PendingPositioned& p = to_place_[positioned_cursor_];
    const LayoutStyle& cs = turned_style(context.tree, p.node);
    // Its static position and insets are in this container's axes.
    if (axes_.orthogonal(cs.writing_mode))
      return SolverAnswer::refused(LayoutRefusal::of(LayoutRefusal::Tag::UnsupportedWritingMode));
    PositionedBox b;
    b.node = p.node;
    b.static_x = p.static_x;
    b.static_y = p.static_y;
    auto margins = block::resolve_edges(cs.margin, pad_w, context.store);
    if (!margins.ok()) return invalid(margins.error());
    b.margin = *margins;
    for (std::size_t i = 0; i < 4; ++i) {
      // An auto inset, like one that cannot be resolved to a value, stays empty and leaves that
      // side to the static position or the opposite inset.
      if (cs.inset[i].tag == StyleLength::Tag::Auto) continue;
      // Odd sides are right and left and use the width; even ones are top and bottom and use the
      // height.
      const LengthResolution r = context.store.resolve_length(cs.inset[i], i % 2 ? pad_w : pad_h);
      if (r.kind == LengthResolution::Kind::Invalid) return invalid(r.reason);
      if (r.kind == LengthResolution::Kind::Value) b.insets[i] = r.value;
    }
    Space bases;
    bases.inline_basis = pad_w;
    bases.block_basis = pad_h;
    auto sizes = block::resolve_box_sizes(cs, bases, context.store);
    if (!sizes.ok()) return invalid(sizes.error());
    const std::int32_t margins_x = add(b.margin[1], b.margin[3]);
    // The width comes from the style, else from the room between two insets, else from the
    // content. A padding box of 300 with insets of 20 and 30 and margins adding up to 10 leaves
    // 240.
    if (sizes->inline_size) {
      b.width = *sizes->inline_size;
    } else if (b.insets[1] && b.insets[3]) {
      b.width = std::max(sub(sub(sub(pad_w, *b.insets[1]), *b.insets[3]), margins_x), 0);
      b.width = std::max(std::min(b.width, sizes->max_inline), sizes->min_inline);
    } else {
      // box_ carries the insets and margins over to the unit that reads the answer.
      box_ = b;
      phase_ = Phase::AwaitPositionedIntrinsic;
      return SolverAnswer::ask(intrinsic_question(p.node, cs));
    }
    box_ = b;
  } else if (phase_ == Phase::AwaitPositionedIntrinsic) {
    const AnswerSlot& a = answered(context, "expected the positioned box's intrinsic sizes", true);
    const LayoutStyle& cs = turned_style(context.tree, box_->node);
    // Unset insets count as 0 here, which leaves the widest room for the content.
    const std::int32_t available =
        std::max(sub(sub(sub(pad_w, box_->insets[1].value_or(0)), box_->insets[3].value_or(0)),
                     add(box_->margin[1], box_->margin[3])),
                 0);
    Space bases;
    bases.inline_basis = pad_w;
    bases.block_basis = pad_h;
    auto sizes = block::resolve_box_sizes(cs, bases, context.store);
    if (!sizes.ok()) return invalid(sizes.error());
    // Shrink to fit: the available width is held between min-content and max-content, then the
    // style's limits apply with the minimum last.
    box_->width = std::max(
        std::min(std::min(std::max(a.min_content(), available), a.max_content), sizes->max_inline),
        sizes->min_inline);
  } else {
    const AnswerSlot& a = answered(context, "expected the positioned box's fragment", false);
    const std::shared_ptr<const Fragment> f = context.store.fragment_read(a.fragment());
    const PositionedBox& b = *box_;
    // Without insets on an axis, the container's own child sits in the
    // static area (the content box) as its alignment kind places it.
    const LayoutStyle& cs = turned_style(context.tree, b.node);
    const bool own = own_child_[positioned_cursor_];
    // A box from a descendant already has its exact static point. For an own child the margin box
    // is aligned in the content box: size 40 with margins of 5 on both sides in 200 leaves 150, so
    // kind 7 puts it at 75 + 5 from the origin.
    auto static_on = [&](int axis, std::int32_t origin, std::int32_t size) {
      if (!own) return origin;
      const bool main = axis == geo_.main;
      const std::uint8_t kind =
          main ? static_main_kind(style_->justify_content, geo_.flex_reverse[axis],
                                  geo_.reversed[axis])
               : static_cross_kind(cs.align_self, style_->align_items, geo_.flex_reverse[axis],
                                   geo_.reversed[axis]);
      const std::size_t start = axis == 0 ? 3 : 0;
      const std::size_t end = axis == 0 ? 1 : 2;
      const std::int32_t outer = add(add(size, b.margin[start]), b.margin[end]);
      const std::int32_t free_space = sub(geo_.inner_size[axis], outer);
      const bool end_side = kind == 1 || (kind == 8 && !(axis == 0 && (style_->direction & 1)));
      if (kind == 7) return add(add(origin, free_space / 2), b.margin[start]);
      if (end_side) return add(add(origin, free_space), b.margin[start]);
      return add(origin, b.margin[start]);
    };
    const std::int32_t w = axes_.extent(*f, 0);
    const std::int32_t h = axes_.extent(*f, 1);
    std::int32_t x = static_on(0, b.static_x, w);
    // An inset overrides the static position, and the left one wins when both are set; the top one
    // does the same below.
    if (b.insets[3])
      x = add(add(pad_x, *b.insets[3]), b.margin[3]);
    else if (b.insets[1])
      x = sub(sub(sub(add(pad_x, pad_w), *b.insets[1]), b.margin[1]), w);
    std::int32_t y = static_on(1, b.static_y, h);
    if (b.insets[0])
      y = add(add(pad_y, *b.insets[0]), b.margin[0]);
    else if (b.insets[2])
      y = sub(sub(sub(add(pad_y, pad_h), *b.insets[2]), b.margin[2]), h);
    const auto [px, py] = physical_point(x, y, *f);
    // Out-of-flow boxes follow the in-flow items in placements_, which takes over the fragment's
    // reference.
    placements_.push_back({px, py, a.fragment()});
    box_.reset();
    ++positioned_cursor_;
    phase_ = Phase::Positioned;
    return std::nullopt;
  }
  // Lay the box out at its width; its height from the style, between two
  // insets, or from its content.
  const LayoutStyle& cs = turned_style(context.tree, box_->node);
  Space space;
  space.inline_basis = pad_w;
  space.block_basis = pad_h;
  space.fixed_inline = {box_->width, 1};
  space.inline_available = {SpaceAvailable::Kind::Definite, box_->width};
  space.direction = cs.direction;
  space.writing_mode = cs.writing_mode;
  space.measure_key = space_.measure_key;
  auto sizes = block::resolve_box_sizes(cs, space, context.store);
  if (!sizes.ok()) return invalid(sizes.error());
  if (!sizes->block_size && box_->insets[0] && box_->insets[2]) {
    const std::int32_t h = std::max(sub(sub(sub(pad_h, *box_->insets[0]), *box_->insets[2]),
                                        add(box_->margin[0], box_->margin[2])),
                                    0);
    space.fixed_block = {std::max(std::min(h, sizes->max_block), sizes->min_block), 1};
  }
  phase_ = Phase::AwaitPositioned;
  SolverQuestion q;
  q.kind = QuestionKind::Layout;
  q.space = space;
  q.node = box_->node;
  q.context = context_kind_of_display(cs.display);
  return SolverAnswer::ask(std::move(q));
}

SolverAnswer FlexSolver::finish(SolverContext& context) {
  // Merges the kept children first, since the size, the baselines and the bounds read below change
  // with them.
  if (resume_) finish_resumed(context);
  Fragment f;
  f.node = node_;
  if (context.inline_item) f.external_item = context.inline_item;
  const block::BoxSizes& s = geo_.sizes;
  std::tie(f.width, f.height) = axes_.physical_size(add(geo_.inner_size[0], geo_.edges[0]),
                                                    add(geo_.inner_size[1], geo_.edges[1]));
  const Edges padding = block::physical_edges(s.padding, axes_.writing_mode);
  const Edges border = block::physical_edges(s.border, axes_.writing_mode);
  for (std::size_t i = 0; i < 4; ++i) {
    f.padding[i] = padding[i];
    f.border[i] = border[i];
  }
  f.first_baseline = first_baseline_;
  f.last_baseline = last_baseline_;
  f.positioned = std::move(travelling_);
  travelling_.clear();
  // Overflow covers at least the border box itself and is stated relative to its corner, so left
  // and top are 0 or negative.
  const std::int64_t left = has_bounds_ ? std::min<std::int64_t>(0, bounds_[0]) : 0;
  const std::int64_t top = has_bounds_ ? std::min<std::int64_t>(0, bounds_[1]) : 0;
  const std::int64_t right = has_bounds_ ? std::max<std::int64_t>(f.width, bounds_[2]) : f.width;
  const std::int64_t bottom = has_bounds_ ? std::max<std::int64_t>(f.height, bounds_[3]) : f.height;
  f.overflow = {sat(left), sat(top), sat(right - left), sat(bottom - top)};
  if (block::is_scroll_container(*style_)) {
    const std::int32_t pad_w = std::max(sub(sub(f.width, f.border[1]), f.border[3]), 0);
    const std::int32_t pad_h = std::max(sub(sub(f.height, f.border[0]), f.border[2]), 0);
    const bool has = has_scroll_bounds_;
    const std::int64_t* b = scroll_bounds_;
    ScrollArea area;
    // A physically reversed axis (right to left, or a block axis from the
    // right) grows towards its start; the other towards its end.
    const bool rtl = (style_->direction & 1) != 0;
    const bool reversed_x = axes_.vertical() ? axes_.block_from_right() : rtl;
    const bool reversed_y = axes_.vertical() && rtl;
    if (reversed_x) {
      // scroll_bounds_ is measured from the border box and the area from the padding box, hence
      // the border taken off. The extent grows toward negative positions: x of -50 with a padding
      // box of 200 gives a width of 250.
      area.x = has ? sat(std::min<std::int64_t>(0, b[0] - f.padding[3] - f.border[3])) : 0;
      area.width = sub(pad_w, area.x);
    } else {
      // Content ending at 260 with a right padding of 10 and a left border of 5 gives 265, unless
      // the padding box is wider.
      area.width = std::max(pad_w, has ? sat(b[2] + f.padding[1] - f.border[3]) : 0);
    }
    if (reversed_y) {
      area.y = has ? sat(std::min<std::int64_t>(0, b[1] - f.padding[0] - f.border[0])) : 0;
      area.height = sub(pad_h, area.y);
    } else {
      area.height = std::max(pad_h, has ? sat(b[3] + f.padding[2] - f.border[0]) : 0);
    }
    // The scrollport is the padding box: the border box less its borders.
    area.scrollport = {f.border[3], f.border[0], pad_w, pad_h};
    f.scroll_area = std::make_unique<ScrollArea>(area);
  }
  // The reuse mark: 0 for a block size the question or style fixed.
  f.solver_byte = geo_.inner[1] && !s.block_transferred_auto_min ? 0 : (resumable_ ? 1 : 2);
  // resume_from pairs placements with children by index, so a child without a placement of its own
  // rules out a reuse entry.
  if (placements_.size() != context.tree.node_children(node_).size()) resumable_ = false;
  const FragmentId id = context.store.commit_fragment(
      space_, context.tree.node_subtree_summary(node_), std::move(f), placements_);
  // Cleared without a release, so that release_held does not give back what went into the commit.
  placements_.clear();
  phase_ = Phase::Done;
  return SolverAnswer::done_fragment(id);
}

std::optional<SolverAnswer> FlexSolver::intrinsic_item(SolverContext& context) {
  if (phase_ == Phase::IntrinsicItems && cursor_ == item_order_.size()) {
    phase_ = Phase::IntrinsicFinish;
    return std::nullopt;
  }
  std::int32_t m = 0;
  std::int32_t big = 0;
  if (phase_ == Phase::IntrinsicItems) {
    const NodeKey node = item_order_[cursor_];
    const TreeView::NodeViewRecord view = context.tree.node_view(node);
    auto built =
        build_flex_item(node, turned_style(context.tree, node),
                        view.has_measurer && view.children.empty(), frame(), context.store);
    if (!built.ok()) return invalid(built.error());
    // Held across the question, because an intrinsic run puts nothing in items_.
    measuring_ = std::move(*built);
    const FlexItem& item = *measuring_;
    const LayoutStyle& st = *item.style;
    // A child of the other orientation counts its laid-out inline extent
    // for both sizes.
    if (orthogonal(item)) {
      phase_ = Phase::AwaitIntrinsicItem;
      return SolverAnswer::ask(layout_question(item, QuestionKind::Provisional,
                                               item_space(item, std::nullopt, std::nullopt)));
    }
    // A definite width answers for both sizes without a question, unless a keyword, a ratio or a
    // measured leaf can make the content matter.
    const bool from_sizes = item.sizes.inline_size && keyword_bits(st.width) == 0 &&
                            !block::has_inline_keyword(st) && !st.has_aspect_ratio &&
                            !item.measured_leaf && st.intrinsic_keyword_bits == 0;
    if (!from_sizes) {
      phase_ = Phase::AwaitIntrinsicItem;
      return SolverAnswer::ask(intrinsic_question(node, st));
    }
    m = big = *item.sizes.inline_size;
  } else if (orthogonal(*measuring_)) {
    const AnswerSlot& a = answered(context, "expected the flex item's fragment", false);
    m = big = axes_.extent(*context.store.fragment_read(a.fragment()), 0);
    context.store.release_fragment(a.fragment());
    phase_ = Phase::IntrinsicItems;
  } else {
    const AnswerSlot& a =
        answered(context, "expected the flex item's intrinsic inline sizes", true);
    m = a.min_content();
    big = a.max_content;
    phase_ = Phase::IntrinsicItems;
  }
  const FlexItem& item = *measuring_;
  const std::uint8_t kw = keyword_bits(item.style->width);
  const std::optional<std::int32_t> definite = item.sizes.inline_size;
  // w is the min-content contribution and v the max-content one; fit-content takes the min size
  // for the first and the max size for the second.
  std::int32_t w = kw == 2 ? big : (kw == 1 || kw == 3) ? m : definite.value_or(m);
  std::int32_t v = (kw == 2 || kw == 3) ? big : kw == 1 ? m : definite.value_or(big);
  const bool row = geo_.main == 0;
  std::int32_t min_c = w;
  std::int32_t max_c = v;
  if (row && item.base) {
    // The base caps an item that cannot grow and holds up one that cannot shrink. With sizes 80
    // and 120, a base of 100, no growth but shrinking, the contributions are 80 and 100.
    const std::int32_t b = add(*item.base, item.main_edges);
    if (!geo_.wrap && factor_of(item.grow) == 0 && b < w) min_c = b;
    if (factor_of(item.shrink) == 0) min_c = std::max(min_c, b);
    if (factor_of(item.grow) == 0) max_c = std::min(max_c, b);
    if (factor_of(item.shrink) == 0) max_c = std::max(max_c, b);
  }
  auto limit = [&](std::int32_t x) {
    x = std::min(x, item.sizes.max_inline);
    x = std::max(x, item.sizes.min_inline);
    if (row) x = std::max(x, add(item.min_content_box(), item.main_edges));
    // Margins are added after the limits, which apply to the border box.
    return add(x, add(item.margin[1], item.margin[3]));
  };
  min_c = limit(min_c);
  max_c = limit(max_c);
  const std::int64_t gap = intrinsic_count_ > 0 ? geo_.gap[0] : 0;
  if (row) {
    // A wrapping row can put each item on its own line, so its minimum is the widest item;
    // otherwise items add up: 40 and 60 with a gap of 10 give 60 or 110.
    content_min_ =
        geo_.wrap ? std::max<std::int64_t>(content_min_, min_c) : content_min_ + min_c + gap;
    content_max_ += max_c + gap;
  } else {
    content_min_ = std::max<std::int64_t>(content_min_, min_c);
    content_max_ = std::max<std::int64_t>(content_max_, max_c);
  }
  ++intrinsic_count_;
  ++cursor_;
  measuring_.reset();
  return std::nullopt;
}

SolverAnswer FlexSolver::intrinsic_finish() {
  const std::int32_t e = geo_.edges[0];
  const std::int32_t o = sat(content_min_ + e);
  // The width measured from a wrapping column's lines already includes the edges and replaces the
  // content's; the maximum is kept from falling below the minimum.
  const std::int32_t n = std::max(measured_max_.value_or(sat(content_max_ + e)), o);
  std::int32_t lo = geo_.min[0];
  std::int32_t hi = std::max(geo_.max[0], lo);
  auto clamp = [&](std::int32_t x) { return std::max(std::min(x, hi), lo); };
  const LayoutStyle& s = *style_;
  if (!block::has_inline_keyword(s)) {
    // A settled width answers for both sizes, unless the asker wants the content's own.
    if (geo_.sizes.inline_size && !space_.ignore_preferred_inline) {
      std::int32_t w = *geo_.sizes.inline_size;
      if (geo_.sizes.inline_transferred_auto_min) w = std::max(w, std::min(o, std::max(hi, lo)));
      return SolverAnswer::done_intrinsic(w, w);
    }
    return SolverAnswer::done_intrinsic(clamp(o), clamp(n));
  }
  auto adjust = [&](const StyleLength& l, bool raise) {
    const std::uint8_t k = keyword_bits(l);
    if (k == 0) return;
    const std::int32_t v = k == 1 ? o : n;
    if (raise)
      lo = std::max(lo, v);
    else
      hi = std::min(hi, v);
  };
  // Keyword limits are read after o and n are known, since they stand for one of them.
  if (!space_.ignore_preferred_block) {
    adjust(s.min_width, true);
    adjust(s.max_width, false);
    hi = std::max(hi, lo);
  }
  if (space_.ignore_preferred_inline) return SolverAnswer::done_intrinsic(clamp(o), clamp(n));
  switch (keyword_bits(s.width)) {
    case 1:
      return SolverAnswer::done_intrinsic(clamp(o), clamp(o));
    case 2:
      return SolverAnswer::done_intrinsic(clamp(n), clamp(n));
    case 3:
      return SolverAnswer::done_intrinsic(clamp(o), clamp(n));
    default:
      if (geo_.sizes.inline_size)
        return SolverAnswer::done_intrinsic(clamp(*geo_.sizes.inline_size),
                                            clamp(*geo_.sizes.inline_size));
      return SolverAnswer::done_intrinsic(clamp(o), clamp(n));
  }
}

void FlexSolver::release_held(LayoutStoreCell& store) {
  // Items and placements do not both own a reference, because place_item clears held when it hands
  // one over.
  for (FlexItem& item : items_) drop_fragment(store, item);
  for (const ChildEntry& e : placements_) store.release_fragment(e.fragment);
  placements_.clear();
}

void FlexSolver::record_reuse(const ReuseSink& sink) {
  // An entry is made for a layout run that is still resumable at its end; resume_from later
  // compares the stamp stored here.
  if (state_ != State::Prepared || !resumable_) return;
  sink.table.put(sink.node, ReuseEntry{sink.stamp, sink.answer, nullptr});
}

bool FlexSolver::reset_for_pool() {
  resume_.reset();
  // Looked up before the release below clears it: lists of a run that was dropped with fragments
  // in hand are not kept as spares.
  const bool holds =
      std::any_of(items_.begin(), items_.end(), [](const FlexItem& i) { return i.held; }) ||
      !placements_.empty();
  if (held_store_) release_held(*held_store_);
  std::vector<FlexItem> items;
  std::vector<FactorEntry> factors;
  if (state_ == State::Fresh || state_ == State::Recycled) {
    items = std::move(spare_items_);
    factors = std::move(spare_factors_);
  } else if (!holds) {
    items = std::move(items_);
    factors = std::move(factors_);
    items.clear();
    factors.clear();
    // A larger list is freed, not kept.
    if (items.capacity() > 64) items = std::vector<FlexItem>();
    if (factors.capacity() > 64) factors = std::vector<FactorEntry>();
  }
  reset_run();
  spare_items_ = std::move(items);
  spare_factors_ = std::move(factors);
  // step expects any state but this one, so reconfigure has to come first.
  state_ = State::Recycled;
  return true;
}

bool FlexSolver::reconfigure(const SolverQuestion& question) {
  std::vector<FlexItem> items;
  std::vector<FactorEntry> factors;
  if (state_ == State::Fresh || state_ == State::Recycled) {
    items = std::move(spare_items_);
    factors = std::move(spare_factors_);
  }
  resume_.reset();
  // Must come before reset_run, which forgets the items and placements without releasing them.
  if (held_store_) release_held(*held_store_);
  reset_run();
  spare_items_ = std::move(items);
  spare_factors_ = std::move(factors);
  kind_ = question.kind;
  space_ = question.solver_space();
  node_ = question.node;
  state_ = State::Fresh;
  return true;
}

bool FlexSolver::resume_from(const ResumeRequest& request) {
  resume_.reset();
  // A refusal leaves resume_ empty, and the run then does a full layout. Resuming has to be set up
  // between configuration and the first step.
  if (state_ != State::Fresh || kind_ != QuestionKind::Layout || !request.record ||
      request.node != node_)
    return false;
  const LayoutStyle& s = request.tree.node_style(node_);
  auto g = flex_container_geometry(s, space_, request.store);
  if (!g.ok() || !resumable_column(s, *g)) return false;
  // The entry stands for the tree's latest answer of the node, and the
  // container's style did not change since.
  const FragmentId previous = request.record->answer;
  const std::optional<ReuseFacts> own = request.store.reuse_facts(node_);
  if (!own || own->fragment != previous || own->stamp != request.record->stamp) return false;
  const std::shared_ptr<const Fragment> before = request.store.fragment_read(previous);
  // Another width would change the space the kept children were laid out in.
  if (before->width != add(*g->inner[0], g->edges[0])) return false;
  if (request.tree.node_style_turn(node_) > before->changed_turn) return false;
  auto r = std::make_unique<Resume>();
  r->kept = request.store.fragment_children(previous);
  const std::span<const NodeKey> children = request.tree.node_children(node_);
  // Children may only have been added at the end: the loop matches the kept ones to the first
  // children one by one.
  if (children.size() < r->kept.size()) return false;
  for (std::size_t i = 0; i < r->kept.size(); ++i) {
    const std::shared_ptr<const Fragment> f = request.store.fragment_read(r->kept[i].fragment);
    if (f->node != children[i] || !f->positioned.empty() || f->solver_byte == 2) return false;
    // A kept child's placement is its latest answer, given to this
    // container's layout with the entry's stamp, and the child is unchanged.
    const std::optional<ReuseFacts> child = request.store.reuse_facts(children[i]);
    if (!child || child->changed || child->fragment != r->kept[i].fragment || !child->asker ||
        !(*child->asker == node_) || child->asker_stamp != request.record->stamp)
      return false;
    r->kept_heights.push_back(f->height);
  }
  // A last child at 120 with a height of 30 and a gap of 8 puts the next one at 158.
  r->next_block = r->kept.empty() ? g->sizes.block_start
                                  : static_cast<std::int64_t>(r->kept.back().y) +
                                        r->kept_heights.back() + g->gap[1];
  resume_ = std::move(r);
  return true;
}

// Plans one child after the kept ones per step: a stackable child joins
// the run; anything else gives the resume up for a full layout.
std::optional<SolverAnswer> FlexSolver::resume_unit(SolverContext& context) {
  const std::span<const NodeKey> children = context.tree.node_children(node_);
  const std::size_t index = resume_->kept.size() + resume_->planned;
  if (index == children.size()) {
    // No sorting is needed, as stackable_child admits order 0 only.
    item_order_ = gathered_;
    cursor_ = 0;
    phase_ = gathered_.empty() ? Phase::Finish : Phase::BuildItems;
    return std::nullopt;
  }
  const NodeKey child = children[index];
  if (!stackable_child(context.tree.node_style(child), *style_)) {
    // Cleared before prepare, which would otherwise enter the Resume phase again.
    resume_.reset();
    return prepare(context);
  }
  gathered_.push_back(child);
  ++resume_->planned;
  return std::nullopt;
}

// The kept placements first, then the new children stacked below them.
void FlexSolver::finish_resumed(SolverContext& context) {
  // The new children were placed as if they were alone, from the container's start edge. With a
  // start of 8 and next_block at 158 they move down by 150.
  const std::int64_t shift = resume_->next_block - geo_.sizes.block_start;
  std::vector<ChildEntry> all = resume_->kept;
  std::vector<std::int32_t> heights = resume_->kept_heights;
  // The kept fragments gain a further reference for the new commit, apart from the one the
  // previous fragment has.
  for (const ChildEntry& e : all) context.store.retain_fragment(e.fragment);
  for (ChildEntry e : placements_) {
    e.y = sat(e.y + shift);
    heights.push_back(context.store.fragment_read(e.fragment)->height);
    all.push_back(e);
  }
  placements_ = std::move(all);
  // The bounds and baselines so far cover the new children only, so they are worked out again over
  // the whole list.
  has_bounds_ = false;
  first_baseline_.reset();
  last_baseline_.reset();
  std::int64_t end = geo_.sizes.block_start;
  for (std::size_t i = 0; i < placements_.size(); ++i) {
    const ChildEntry& e = placements_[i];
    const std::shared_ptr<const Fragment> f = context.store.fragment_read(e.fragment);
    end = static_cast<std::int64_t>(e.y) + f->height;
    if (i == 0) first_baseline_ = add(e.y, f->first_baseline.value_or(f->height));
    last_baseline_ = add(e.y, f->last_baseline.value_or(f->height));
    if (f->width >= 1 && f->height >= 1) {
      const std::int64_t box[4] = {e.x, e.y, static_cast<std::int64_t>(e.x) + f->width, end};
      if (!has_bounds_) {
        std::copy(box, box + 4, bounds_);
        has_bounds_ = true;
      } else {
        for (int k = 0; k < 2; ++k) bounds_[k] = std::min(bounds_[k], box[k]);
        for (int k = 2; k < 4; ++k) bounds_[k] = std::max(bounds_[k], box[k]);
      }
    }
  }
  // The last box's lower edge decides the height, as stackable children have no margins and a
  // resumable column has no limit that would apply.
  geo_.inner_size[1] = std::max(sat(end - geo_.sizes.block_start), 0);
  resume_.reset();
}

const LayoutStyle& FlexSolver::turned_style(TreeView& tree, NodeKey node) {
  const LayoutStyle& style = tree.node_style(node);
  if (!axes_.vertical()) return style;
  // Items keep pointers to the styles returned here, so the cached copies have to outlive them;
  // prepare clears the cache after items_ is emptied.
  auto it = turned_styles_.find(node);
  if (it == turned_styles_.end())
    it = turned_styles_.emplace(node, block::logical_style(style, axes_.writing_mode)).first;
  return it->second;
}

std::uint8_t FlexSolver::own_inline_keyword(const FlexItem& item) const {
  // Styles are in the container's axes here, so a child of the other orientation has its own
  // inline size under height.
  return keyword_bits(orthogonal(item) ? item.style->height : item.style->width);
}

std::pair<std::int32_t, std::int32_t> FlexSolver::physical_point(std::int64_t inline_pos,
                                                                 std::int64_t block_pos,
                                                                 const Fragment& f) const {
  // Turning a block axis that runs from the right needs the container's final block extent, so
  // this is called once inner_size is settled.
  return axes_.physical_point(sat(inline_pos), sat(block_pos), axes_.extent(f, 1),
                              add(geo_.inner_size[1], geo_.edges[1]));
}

ShortcutAnswer FlexSolver::simple_inline(const SolverQuestion& question, SolverContext& context,
                                         SimpleInlineScope& scope, StepBudget& budget) {
  if (!fast_switch_ || question.kind == QuestionKind::Intrinsic || context.inline_word != 0)
    return {};
  if (scope.chooser) {
    // If the chooser would take the question itself, the shortcut stands aside.
    std::unique_ptr<Solver> made;
    if (scope.chooser->construct(question, made).code != ShortcutAnswer::kNotHandled) return {};
  }
  if (scope.support[1] == SimpleInlineScope::kNoFastPath) return {};
  if (scope.excluded.contains(question.node)) return {};
  // The checks above charge no budget themselves; the attempt is handed the budget and may still
  // decline, which also gives an empty answer.
  const std::optional<FragmentId> id =
      simple_inline_enter(question, context, scope, budget, SimpleInlineControl{});
  if (!id) return {};
  return ShortcutAnswer::handled(*id);
}

}  // namespace telso::flex
