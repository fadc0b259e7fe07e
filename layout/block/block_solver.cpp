/*
 * Lays out a block container as a resumable state machine. step() runs internal steps until one
 * gives an answer or a question, or the budget ends; the reply to a question is read from
 * context.answer in a later step. start() fixes the box's sizes, next_child() and child_step()
 * walk and place the children, finish() settles the block size, and then the content shift, the
 * positioned boxes and commit() follow. Intrinsic questions gather contribution() results instead
 * of placements. Coordinates are logical, x inline and y block, until commit() turns a vertical
 * box physical.
 */
#include "layout/block/block_solver.h"

#include <algorithm>
#include <limits>

#include "layout/block/measured_leaf.h"
#include "layout/block/simple_block.h"
#include "support/check.h"

namespace telso::block {
namespace {

// The largest 32-bit value. It stands for an inline size that is not known yet in
// content_inline(), and it is the fragmentainer size that start() accepts as unbounded.
constexpr std::int32_t kUnbounded = 2147483647;

// Types 2 and 3 leave the flow. Type 1 is relative: it stays in the flow and place_child() moves
// it after placing.
bool is_positioned_out_of_flow(const LayoutStyle& s) {
  return s.position_type == 2 || s.position_type == 3;
}
// Floats and out-of-flow boxes are ruled out first, because their display value does not matter to
// the flow. Display 0 counts as inline-level only while it does not clear. A child for which this
// holds is refused by next_child(), since this solver builds no lines.
bool is_inline_level(const LayoutStyle& s) {
  if (is_positioned_out_of_flow(s) || s.float_side != 0) return false;
  return s.display == 4 || s.display == 6 || s.display == 8 || s.display == 10 ||
         (s.display == 0 && s.clear == 0);
}
// Displays that open a formatting context of their own. start() uses the list to make this box
// independent and avoids_floats() uses it for children, so a change here affects both margin
// collapsing and float placement.
bool establishes_context(std::uint8_t display) {
  return display == 3 || (display >= 5 && display <= 11) || display == 13;
}
// A child for which this holds is set beside the floats as a whole, through the band search of
// child_step(). Other children run underneath them and receive the floats as exclusions instead. A
// relative position is enough to make it true.
bool avoids_floats(const LayoutStyle& s, bool measured) {
  return s.position_type != 0 || s.float_side != 0 || s.align_content != 0 ||
         establishes_context(s.display) || is_scroll_container(s) || measured;
}
// The lower bound wins when the bounds cross: clamping 5 to a low of 10 and a high of 3 gives 10.
// This is how a minimum size beats a smaller maximum.
std::int32_t clamp_to(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  return std::max(std::min(v, hi), lo);
}
std::int32_t clamp64(std::int64_t v) {
  return sat(v);
}

// With `fragment` false a completed answer of either kind passes and the caller tells them apart,
// as answered_sizes() does. With it true the answer must be a fragment, or the check stops the
// program.
const AnswerSlot& completed_answer(const SolverContext& context, bool fragment) {
  support::expect(fragment ? context.answer.is_fragment() : context.answer.status == 255,
                  "completed block child answer");
  return context.answer;
}

// Where an over-constrained positioned box sits along one axis.
struct SelfAlignment {
  enum class Edge : std::uint8_t { Start, End, Centre };
  Edge edge = Edge::Start;
  bool safe = false;  // never overflow the start
};

// Kinds 0 and 1 read the value as a keyword (kind 1 is safe); kinds 2 to 5
// pick an edge from the axes' directions and read bit 0 of the value as the
// safe flag. `agrees`: the box's own direction along the axis is the
// containing block's; `reversed`: the containing block's axis runs from the
// end.
SelfAlignment self_alignment(AlignmentPair pair, bool agrees, bool reversed) {
  using Edge = SelfAlignment::Edge;
  // Values 4, 6 and 9 mean the end and 7 the centre; the remaining values fall back to the start
  // edge.
  if (pair.kind <= 1) {
    Edge edge = Edge::Start;
    if (pair.value == 4 || pair.value == 6 || pair.value == 9) edge = Edge::End;
    if (pair.value == 7) edge = Edge::Centre;
    return {edge, pair.kind == 1};
  }
  // Kinds 2 and 3 are opposites, and so are 4 and the last branch. With `agrees` true and
  // `reversed` false, kinds 2 and 4 give the start and kinds 3 and 5 the end. An odd value makes
  // the choice safe.
  const bool safe = (pair.value & 1) != 0;
  bool end = false;
  if (pair.kind == 2)
    end = !agrees;
  else if (pair.kind == 3)
    end = agrees;
  else if (pair.kind == 4)
    end = reversed;
  else
    end = !reversed;
  return {end ? Edge::End : Edge::Start, safe};
}

// The block axis uses the block pair, or the general align-self byte when
// both of the pair's bytes are 0.
AlignmentPair block_alignment_pair(const LayoutStyle& style) {
  const AlignmentPair pair = style.block_self_alignment;
  if (pair.kind == 0 && pair.value == 0) return {0, style.align_self};
  return pair;
}

// A box between two insets with an auto size stretches only under a plain
// alignment of auto, normal or stretch.
bool stretches(AlignmentPair pair) {
  return pair.kind == 0 && pair.value <= 2;
}

// One axis of a positioned box: from the start inset, from the end inset,
// between both (auto margins share the free space, otherwise the box's
// self-alignment places it), or at the static position.
struct PositionedAxis {
  // Origin and extent describe the containing block along the axis. `start` and `margin_start`
  // belong to side 3 or side 0 whatever the direction is; `reversed` alone carries the direction.
  // The static position is read when neither inset is set.
  std::int32_t origin;
  std::int32_t extent;
  std::optional<std::int32_t> start;
  std::optional<std::int32_t> end;
  std::int32_t margin_start;
  std::int32_t margin_end;
  bool start_auto;
  bool end_auto;
  bool reversed;
  std::int32_t static_position;
  SelfAlignment alignment;
};
// Gives the distance to move the box from its start-inset side. On a reversed axis the start edge
// lies at the far end, so Start takes the whole free space and End takes none. Centring splits an
// odd amount towards the axis's own start: 5 units of free space give a shift of 2, or 3 when
// reversed.
std::int32_t aligned_shift(SelfAlignment alignment, std::int32_t free, bool reversed) {
  using Edge = SelfAlignment::Edge;
  // Negative free space means the box is larger than its room. A safe alignment then falls back to
  // the start edge, so the overflow leaves at the end.
  if (alignment.safe && free < 0) alignment.edge = Edge::Start;
  switch (alignment.edge) {
    case Edge::Start:
      return reversed ? free : 0;
    case Edge::End:
      return reversed ? 0 : free;
    case Edge::Centre:
      return reversed ? sub(free, free / 2) : free / 2;
  }
  support::fatal("known self-alignment edge");
}
// With both insets set, an extent of 100, insets of 10 and 20, a size of 50 and no margins leave
// 20 free, so two auto margins shift the box by 10 and it lands at origin + 20. Auto margins
// override the alignment. If the box overflows, two auto margins do not centre it but hold it at
// the axis's start.
std::int32_t positioned_offset(const PositionedAxis& a, std::int32_t size) {
  if (a.start && a.end) {
    const std::int32_t free =
        sub(sub(sub(sub(sub(a.extent, *a.start), *a.end), size), a.margin_start), a.margin_end);
    std::int32_t shift = aligned_shift(a.alignment, free, a.reversed);
    if (a.start_auto && a.end_auto)
      shift = free < 0 ? (a.reversed ? free : 0) : free / 2;
    else if (a.start_auto)
      shift = free;
    else if (a.end_auto)
      shift = 0;
    return add(add(add(a.origin, *a.start), a.margin_start), shift);
  }
  // With one inset there is no free space to share, so neither alignment nor auto margins matter.
  // The end inset is measured back from the far edge of the containing block, less the box's own
  // size and end margin.
  if (a.start) return add(add(a.origin, *a.start), a.margin_start);
  if (a.end) return sub(sub(sub(add(a.origin, a.extent), *a.end), size), a.margin_end);
  // On a reversed axis the static position is the point where the box ends, so its size and end
  // margin are taken off.
  return a.reversed ? sub(sub(a.static_position, a.margin_end), size)
                    : add(a.static_position, a.margin_start);
}

// The same box carried by a fragment placed at (x, y).
PendingPositioned moved_by(const PendingPositioned& p, std::int32_t x, std::int32_t y) {
  PendingPositioned moved = p;
  // Only the static position is relative to the fragment. The insets are resolved later, by the
  // box that turns out to be the containing block.
  moved.static_x = add(p.static_x, x);
  moved.static_y = add(p.static_y, y);
  return moved;
}

// One axis of a positioned box without insets on it that carries the
// static area it would have been aligned in: the containing block
// [origin, origin + extent), the static position and the area's size and
// alignment kind. The static position's direction is taken as the
// containing block's.
struct StaticAxis {
  std::int32_t origin;
  std::int32_t extent;
  std::int32_t position;
  std::int32_t area;
  std::uint8_t kind;
  bool reversed;
};

// The part of the containing block the box may use: (start, size).
std::pair<std::int32_t, std::int32_t> static_region(const StaticAxis& a) {
  const std::int32_t end = add(a.origin, a.extent);
  const std::int32_t area_end = add(a.position, a.area);
  // The region is centred on `c` and reaches as far as the nearer edge of the containing block
  // allows. In a block from 0 to 100 a centre at 30 gives the region (0, 60), and a centre outside
  // the block gives an empty one.
  const auto centred = [&](std::int32_t c) {
    const std::int32_t half = std::max(0, std::min(sub(c, a.origin), sub(end, c)));
    return std::pair{sub(c, half), add(half, half)};
  };
  switch (a.kind) {
    // End-aligned kinds grow back from the end of the static area, so their region starts at the
    // containing block's origin.
    case 1:
    case 5:
      return {a.origin, sub(area_end, a.origin)};
    case 2:
    case 3:
    case 4:
      return centred(add(a.position, a.area / 2));
    case 7:
    case 9:
      // The half is rounded from the side where the axis starts, so an odd area of 5 is split at
      // 2, or at 3 when the axis is reversed.
      return centred(a.reversed ? add(a.position, sub(a.area, a.area / 2))
                                : add(a.position, a.area / 2));
    case 8:
    case 10:
      // On a reversed axis the end lies at the low side, so these kinds leave the switch and take
      // the region from the static position onwards.
      if (!a.reversed) return {a.origin, sub(area_end, a.origin)};
      break;
    case 11:
      if (a.reversed) return {a.origin, sub(area_end, a.origin)};
      break;
    default:
      break;
  }
  // The default is the start-aligned region: from the static position to the containing block's
  // end.
  return {a.position, sub(end, a.position)};
}

// Kinds 7 to 11 are aligned in the region that static_region() cuts from the containing block, the
// other kinds in the static area itself. For those, 10 units of spare room give kinds 1 to 6 the
// shifts 10, 5, 5, 5, 10 and 0. An overflow of 10, a spare room of -10, gives -10, -5, 0, -10, 0
// and -10.
std::int32_t static_area_offset(const StaticAxis& a, std::int32_t size, std::int32_t margin_start,
                                std::int32_t margin_end) {
  const std::uint8_t k = a.kind;
  if (k < 7 || k > 11) {
    const std::int32_t avail = sub(sub(sub(a.area, size), margin_start), margin_end);
    std::int32_t shift = 0;
    if (k == 1) shift = avail;
    if (k == 2) shift = avail / 2;
    if (k == 3) shift = std::max(avail, 0) / 2;
    if (k == 4) shift = avail >= 0 ? avail / 2 : avail;
    if (k == 5) shift = std::max(avail, 0);
    if (k == 6) shift = std::min(avail, 0);
    return add(add(a.position, margin_start), shift);
  }
  const auto [start, region] = static_region(a);
  const std::int32_t free = sub(sub(sub(region, size), margin_start), margin_end);
  std::int32_t shift = 0;
  if (k == 7 || k == 9) shift = free / 2;
  if (k == 8 || k == 10) shift = free;
  // Kinds 9 and up are the safe ones: on overflow they go back to the start of the region.
  if (k >= 9 && free < 0) shift = 0;
  // On a reversed axis the shift is counted from the region's far end towards its start.
  return a.reversed ? sub(sub(sub(add(start, region), shift), margin_end), size)
                    : add(add(start, shift), margin_start);
}

// An in-flow child asking for inline self-alignment, or a container
// offering it, is not served; positioned children align themselves.
bool asks_block_alignment(const LayoutStyle& child, const LayoutStyle& parent) {
  if (is_positioned_out_of_flow(child)) return false;
  // Kind 0 with a value up to 2 is auto, normal or stretch and asks for nothing special.
  auto aligned = [](AlignmentPair p) { return p.kind != 0 || p.value > 2; };
  return aligned(child.inline_self_alignment) || aligned(parent.item_alignment);
}

// A child's min-content and max-content from the answer to its question:
// the pair, or a fragment's inline size for both.
std::pair<std::int32_t, std::int32_t> answered_sizes(SolverContext& context, bool vertical) {
  // Fragments are physical, so `vertical` tells which side is the inline one. Both kinds of reply
  // occur here: orthogonal children are asked for a provisional layout and answer with a fragment,
  // whose single size serves as minimum and maximum.
  const AnswerSlot& a = completed_answer(context, false);
  if (a.is_intrinsic()) return {a.min_content(), a.max_content};
  const std::shared_ptr<const Fragment> f = context.store.fragment_read(a.fragment());
  const std::int32_t size = vertical ? f->height : f->width;
  return {size, size};
}

}  // namespace

BlockSolver::BlockSolver(const SolverQuestion& question)
    : kind_(question.kind), space_(question.solver_space()), node_(question.node) {}

support::Result<std::unique_ptr<Solver>, LayoutRefusal> BlockSolver::construct(
    const SolverQuestion& question) {
  return std::unique_ptr<Solver>(std::make_unique<BlockSolver>(question));
}

// Drops the containers and the resume data tied to the last question. Plain values such as
// margins, sizes and the current state are not touched here; reconfigure() replaces them by
// assigning a newly constructed solver.
bool BlockSolver::reset_for_pool() {
  placements_.clear();
  placement_heights_.clear();
  floats_.clear();
  positioned_.clear();
  travelling_.clear();
  logical_styles_.clear();
  walk_.clear();
  child_.reset();
  positioned_record_.reset();
  resuming_ = false;
  continued_ = {};
  restored_.reset();
  return true;
}

bool BlockSolver::reconfigure(const SolverQuestion& question) {
  *this = BlockSolver(question);
  return true;
}

ShortcutAnswer BlockSolver::shortcut(const SolverQuestion& question, SolverContext& context,
                                     StepBudget& budget) {
  return block_shortcut(question, context, budget);
}

ShortcutAnswer BlockSolver::simple_inline(const SolverQuestion& question, SolverContext& context,
                                          SimpleInlineScope& scope, StepBudget& budget) {
  return block_simple_inline(question, context, scope, budget);
}

SolverLinks block_solver_links(SolverConstructor flex) {
  SolverLinks links = SolverLinks::with(&BlockSolver::construct, std::move(flex));
  links.leaf_answer = &measured_leaf_answer;
  return links;
}

// Every internal step costs one unit; an exhausted budget or the step limit
// answers Pending, and the next call goes on from the same state.
SolverAnswer BlockSolver::step(SolverContext& context, StepBudget& budget) {
  // With nothing left in the budget no work is done at all, so the caller can come back with a new
  // budget and the same state.
  if (budget.exhausted()) return SolverAnswer::pending();
  for (int i = 0; i < kStepLimit; ++i) {
    std::optional<SolverAnswer> answer = internal_step(context);
    budget.charge();
    // The answer is returned before the budget is looked at again, so a step that spends the last
    // unit does not lose its result.
    if (answer) return std::move(*answer);
    if (budget.exhausted()) break;
  }
  return SolverAnswer::pending();
}

// Runs one unit of work for the current state. An empty result means progress without an answer,
// so step() may go on. A result that asks a question leaves the solver in the state that will read
// the reply.
std::optional<SolverAnswer> BlockSolver::internal_step(SolverContext& context) {
  switch (state_) {
    case State::Start:
      return start(context);
    case State::NextChild:
      return next_child(context);
    // start() asked for this box's own min-content and max-content. The used inline size follows
    // from that pair, and the walk over the children then begins as if the size had been known
    // from the start. The aspect ratio is applied after the inline size has been stored, in the
    // same order as in start().
    case State::OwnIntrinsic: {
      const AnswerSlot& a = completed_answer(context, false);
      support::expect(a.is_intrinsic(), "completed block child answer");
      auto used =
          used_inline_size(sizes_, *style_, space_, context.store, a.min_content(), a.max_content);
      if (!used.ok()) return SolverAnswer::refused(LayoutRefusal::invalid_length(used.error()));
      sizes_.inline_size = *used;
      sizes_.inline_is_basis = true;
      apply_aspect_ratio(sizes_, *style_);
      state_ = State::NextChild;
      return std::nullopt;
    }
    case State::Child:
      return child_step(context);
    case State::Contribution:
      return contribution(context);
    // Moves the content down for align-content, one placement per step, so a box with many
    // children spreads the work over the budget. shift_cursor_ keeps the place between calls.
    case State::Shift: {
      if (shift_cursor_ < placements_.size()) {
        placements_[shift_cursor_].y = add(placements_[shift_cursor_].y, shift_);
        ++shift_cursor_;
        return std::nullopt;
      }
      // The pending static positions, the baselines and the overflow bounds were recorded at
      // unshifted coordinates and must move with the placements.
      for (PendingPositioned& p : positioned_) p.static_y = add(p.static_y, shift_);
      for (PendingPositioned& p : travelling_) p.static_y = add(p.static_y, shift_);
      if (first_baseline_) first_baseline_ = add(*first_baseline_, shift_);
      if (last_baseline_) last_baseline_ = add(*last_baseline_, shift_);
      bounds_.y = add(bounds_.y, shift_);
      // Positioned boxes are laid out after the shift. Their insets refer to the padding box,
      // which did not move, so they must not be among the placements shifted above.
      state_ = positioned_.empty() ? State::Commit : State::Positioned;
      return std::nullopt;
    }
    case State::Positioned:
      return positioned_step(context);
    case State::Commit:
      return commit(context);
    case State::Restore: {
      // The restored placements hold their fragments again.
      Restored& r = *restored_;
      // One budget unit covers up to kRestoredPerStep entries, and r.next marks where to go on.
      // finish() and the positioned step are skipped: start() has already set the used size and
      // baselines, and a box with positioned children gets no record.
      const std::size_t end = std::min(r.entries.size(), r.next + kRestoredPerStep);
      for (; r.next < end; ++r.next) {
        context.store.retain_fragment(r.entries[r.next].fragment);
        placements_.push_back(r.entries[r.next]);
      }
      if (r.next == r.entries.size()) state_ = State::Commit;
      return std::nullopt;
    }
  }
  support::fatal("known block solver state");
}

std::optional<SolverAnswer> BlockSolver::start(SolverContext& context) {
  // One unbounded fragmentainer is the only fragmentation served.
  const bool unbounded = space_.inline_range &&
                         space_.inline_range->first == static_cast<std::uint32_t>(kUnbounded) &&
                         space_.inline_range->second == 1 && !space_.second_value;
  if ((space_.inline_range && !unbounded) || (!space_.inline_range && space_.second_value))
    return SolverAnswer::refused(LayoutRefusal::of(LayoutRefusal::Tag::UnsupportedSpace));
  // This first read must come before vertical_ is set, so that style_of() returns the tree's own
  // style and the writing mode can be taken from it. The second call then gives the style in
  // logical axes if the box is vertical. In the other order the conversion would run without a
  // known writing mode.
  writing_mode_ = style_of(context, node_).writing_mode;
  vertical_ = is_vertical(writing_mode_);
  style_ = &style_of(context, node_);
  // A box without display has no sizes and no children to walk. commit() sees the flag and leaves
  // the fragment's size, padding and border as they are by default.
  if (style_->display == 1) {
    display_none_ = true;
    state_ = State::Commit;
    return std::nullopt;
  }
  if (unbounded) {
    if (space_.inline_available.kind != SpaceAvailable::Kind::Definite)
      return SolverAnswer::refused(LayoutRefusal::of(LayoutRefusal::Tag::UnsupportedSpace));
    // In the unbounded fragmentainer the box takes the whole definite availability as its inline
    // size. Its style's own sizes are not resolved.
    sizes_ = BoxSizes{};
    sizes_.inline_size = space_.inline_available.value;
    sizes_.inline_is_basis = true;
  } else {
    auto sizes = resolve_box_sizes(*style_, space_, context.store);
    if (!sizes.ok()) return SolverAnswer::refused(LayoutRefusal::invalid_length(sizes.error()));
    sizes_ = *sizes;
  }
  has_parent_ = context.tree.node_parent(node_).has_value();
  // An independent box keeps its flow to itself: its children's margins do not collapse with its
  // own, finish() makes it reach over its floats, and commit() exports no floats to the parent.
  independent_ = !has_parent_ || space_.leaves_drop_fragmentation || unbounded ||
                 is_positioned_out_of_flow(*style_) || style_->float_side != 0 ||
                 style_->align_content != 0 || establishes_context(style_->display) ||
                 is_scroll_container(*style_);

  // These two fields of the space bring in the margins pending above the box, as child_step()
  // fills them. The positive and negative parts stay apart because the collapsed margin is the
  // largest positive plus the lowest negative one: 20, 12 and -5 collapse to 15. Adding them up
  // too early would give the wrong result when another margin joins.
  start_positive_ = space_.fragmentation_offset;
  start_negative_ = space_.fragmentation_extent;
  start_sum_ = add(start_positive_, start_negative_);
  content_end_ = sizes_.block_start;
  // While this holds, nothing separates the first children from the top of the box, so their
  // margins merge with the margins carried in. A border or padding at the start, or a context of
  // its own, prevents that.
  adjoins_ = !independent_ && sizes_.block_start == 0;
  if (adjoins_) {
    pending_positive_ = start_positive_;
    pending_negative_ = start_negative_;
  }
  // The walk is a stack of nodes and child cursors, with this box at the bottom.
  walk_.assign(1, {node_, 0});
  const bool has_children = !context.tree.node_children(node_).empty();
  // This starts out hopeful. The walk, next_child() and note_simple_child() clear it at the first
  // child that a record could not describe.
  reusable_ = kind_ == QuestionKind::Layout && keeps_scroll_record(context);
  child_class_two_ = false;
  if (restored_ && reusable_) {
    // The earlier placements stand: the used block size is the one an
    // empty content gives, which the forced size replaces.
    const ReuseRecord& r = restored_->record;
    // The recorded values take the place of what the walk over the children would have gathered,
    // since Restore brings back placements alone.
    scroll_bounds_ = {r.overflow[0], r.overflow[1], r.overflow[2], r.overflow[3]};
    first_baseline_ = r.first_baseline;
    last_baseline_ = r.last_baseline;
    bounds_ = restored_->overflow;
    used_block_ = sizes_.block_size.value_or(
        clamp_to(sizes_.block_edges, sizes_.min_block, sizes_.max_block));
    state_ = State::Restore;
    return std::nullopt;
  }
  // The box as sized now does not qualify for a record, so the earlier placements are dropped and
  // the children go through the normal walk.
  restored_.reset();
  // Floats of the enclosing context reach into a box that is not a context
  // of its own.
  if (!independent_ && has_children && space_.exclusions)
    floats_ = context.store.exclusions_read(*space_.exclusions);

  if (kind_ == QuestionKind::Intrinsic) {
    state_ = State::NextChild;
    if (!has_children) return finish(context);
    return std::nullopt;
  }
  if (!sizes_.inline_size) {
    // With an auto width and a definite availability the used size is the
    // availability whatever the content measures, so nothing is measured.
    const bool fills = !has_inline_keyword(*style_) &&
                       style_->width.tag == StyleLength::Tag::Auto &&
                       space_.inline_available.kind == SpaceAvailable::Kind::Definite;
    if (!has_children || fills) {
      // A box without children has no content, so its edges are both its smallest and its largest
      // size. In the filling case the two numbers have no effect, as the availability decides.
      auto used = used_inline_size(sizes_, *style_, space_, context.store, sizes_.inline_edges,
                                   sizes_.inline_edges);
      if (!used.ok()) return SolverAnswer::refused(LayoutRefusal::invalid_length(used.error()));
      sizes_.inline_size = *used;
      sizes_.inline_is_basis = true;
      apply_aspect_ratio(sizes_, *style_);
    } else {
      state_ = State::OwnIntrinsic;
      // The question names this same node. Its reply is read in the OwnIntrinsic state, and until
      // then no child is visited.
      return SolverAnswer::ask(intrinsic_question(node_, *style_, space_));
    }
  }
  state_ = State::NextChild;
  if (!has_children) return finish(context);
  return std::nullopt;
}

// An unknown inline size gives an unbounded content size, so nothing is limited by it. Edges wider
// than the box give 0, not a negative size: 10 wide with edges of 14 is 0.
std::int32_t BlockSolver::content_inline() const {
  if (!sizes_.inline_size) return kUnbounded;
  return std::max(sub(*sizes_.inline_size, sizes_.inline_edges), 0);
}

bool BlockSolver::orthogonal(const LayoutStyle& child) const {
  return is_vertical(child.writing_mode) != vertical_;
}

std::optional<std::int32_t> BlockSolver::child_inline_basis() const {
  if (!sizes_.inline_size) return std::nullopt;
  return content_inline();
}

// A block size that is not marked as a basis is held back. The child then has no basis on that
// axis, and child_space() offers it max-content instead.
std::optional<std::int32_t> BlockSolver::child_block_basis() const {
  if (!sizes_.block_size || !sizes_.block_is_basis) return std::nullopt;
  return std::max(sub(*sizes_.block_size, sizes_.block_edges), 0);
}

// An orthogonal child exchanges the two axes: its inline side is this box's
// block side and the other way round; either availability that is not
// definite is indefinite. It is an independent formatting context.
Space BlockSolver::child_space(const LayoutStyle& child) const {
  Space s;
  s.inline_basis = child_inline_basis();
  s.block_basis = child_block_basis();
  if (s.inline_basis)
    s.inline_available = {SpaceAvailable::Kind::Definite, *s.inline_basis};
  else
    s.inline_available = space_.inline_available;
  if (s.block_basis)
    s.block_available = {SpaceAvailable::Kind::Definite, *s.block_basis};
  else
    s.block_available = {SpaceAvailable::Kind::MaxContent, 0};
  s.direction = child.direction;
  s.writing_mode = child.writing_mode;
  s.measure_key = space_.measure_key;
  if (orthogonal(child)) {
    // The exchange comes after both axes are filled in this box's terms. With 300 of content width
    // and no block basis, an orthogonal child gets an inline availability of max-content and a
    // definite block availability of 300.
    std::swap(s.inline_basis, s.block_basis);
    std::swap(s.inline_available, s.block_available);
    for (SpaceAvailable* a : {&s.inline_available, &s.block_available})
      if (a->kind != SpaceAvailable::Kind::Definite) *a = {SpaceAvailable::Kind::MaxContent, 0};
    // This is the flag that start() reads to make the child's box independent.
    s.leaves_drop_fragmentation = true;
  }
  return s;
}

// An orthogonal child's block axis is this box's inline axis: the room
// there is its block availability, and a stretched child (plain stretch, its
// own or this box's default, with an auto size and fixed margins along that
// axis) is forced to it.
void BlockSolver::orthogonal_block_size(ChildRecord& c, std::int32_t room) const {
  c.space.block_available = {SpaceAvailable::Kind::Definite, room};
  AlignmentPair pair = c.style->inline_self_alignment;
  // Kind 0 with value 0 is auto, which takes this box's default for its items.
  if (pair.kind == 0 && pair.value == 0) pair = style_->item_alignment;
  // The child's style is read in this box's axes, so its width and its margins 1 and 3 lie along
  // the child's own block side.
  const bool stretched = pair.kind == 0 && pair.value == 2;
  if (stretched && c.style->width.tag == StyleLength::Tag::Auto &&
      c.style->margin[1].tag != StyleLength::Tag::Auto &&
      c.style->margin[3].tag != StyleLength::Tag::Auto)
    c.space.fixed_block = {room, 1};
}

SolverQuestion BlockSolver::child_question(NodeKey node, const LayoutStyle& style,
                                           Space space) const {
  SolverQuestion q;
  // An intrinsic question also gets Layout here. next_child() changes that to Provisional for an
  // orthogonal child, and positioned_step() sets Layout for its boxes.
  q.kind = kind_ == QuestionKind::Provisional ? QuestionKind::Provisional : QuestionKind::Layout;
  q.space = std::move(space);
  q.node = node;
  q.context = context_kind_of_display(style.display);
  return q;
}

SolverQuestion BlockSolver::intrinsic_question(NodeKey node, const LayoutStyle& style,
                                               const Space& space) const {
  SolverQuestion q;
  q.kind = QuestionKind::Intrinsic;
  q.intrinsic.inline_basis = space.inline_basis;
  q.intrinsic.block_basis = space.block_basis;
  // A block size forced by the space is passed on, because the inline size of content can depend
  // on it.
  if (space.fixed_block.present()) q.intrinsic.forced_block = space.fixed_block.value;
  q.intrinsic.context_word = space.measure_key;
  q.intrinsic.direction = space.direction;
  q.intrinsic.writing_mode = space.writing_mode;
  // A content keyword on the inline size raises both flags, whatever the space says, so that the
  // size in the style does not stand in the way of measuring the content.
  const bool keyword = has_inline_keyword(style);
  q.intrinsic.flags[0] = keyword || space.ignore_preferred_inline;
  q.intrinsic.flags[1] = keyword || space.ignore_preferred_block;
  q.node = node;
  q.context = context_kind_of_display(style.display);
  return q;
}

// Depth first through display-contents nodes, which have no box of their
// own: their children stand in their place.
std::optional<NodeKey> BlockSolver::next_walked_child(SolverContext& context) {
  while (!walk_.empty()) {
    auto& [parent, cursor] = walk_.back();
    const std::span<const NodeKey> children = context.tree.node_children(parent);
    if (cursor >= children.size()) {
      walk_.pop_back();
      continue;
    }
    // The cursor moves on before anything is pushed. `cursor` and `parent` refer into walk_, and
    // push_back() may move its elements, so neither is used after it.
    const NodeKey child = children[cursor++];
    // A child reached through a display-contents node ends the reuse, because restore_from()
    // matches the placements one to one with this node's own children.
    if (walk_.size() > 1) reusable_ = false;
    if (style_of(context, child).display == 14) {
      walk_.push_back({child, 0});
      continue;
    }
    return child;
  }
  return std::nullopt;
}

// Codes 3 and 4 are the line's start and end: left and right in a left-to-right box, exchanged in
// a right-to-left one. The results 1 and 2 are left and right, and other codes pass through.
std::uint8_t BlockSolver::physical_side(std::uint8_t code) const {
  const bool rtl = (style_->direction & 1) != 0;
  if (code == 3) return rtl ? 2 : 1;
  if (code == 4) return rtl ? 1 : 2;
  return code;
}

// The lowest 32-bit value means there is no float on that side; clearance_for() tests for it.
std::int32_t BlockSolver::float_bottom(std::uint8_t side) const {
  std::int32_t bottom = std::numeric_limits<std::int32_t>::min();
  for (const FloatArea& f : floats_)
    if (f.side == side) bottom = std::max(bottom, float_bottom_of(f));
  return bottom;
}

// Gives the position below the floats that `clear` names, or nothing when there is no such float,
// so that callers can tell no clearance from a clearance at 0. Left floats ending at 40 and 70
// give 70 for a left clear. Values 4 and 5 follow this box's direction.
std::optional<std::int32_t> BlockSolver::clearance_for(std::uint8_t clear) const {
  if (clear == 0 || floats_.empty()) return std::nullopt;
  std::int32_t bottom = std::numeric_limits<std::int32_t>::min();
  const bool rtl = (style_->direction & 1) != 0;
  const bool left = clear == 1 || clear == 3 || (clear == 4 && !rtl) || (clear == 5 && rtl);
  const bool right = clear == 2 || clear == 3 || (clear == 4 && rtl) || (clear == 5 && !rtl);
  if (left) bottom = std::max(bottom, float_bottom(1));
  if (right) bottom = std::max(bottom, float_bottom(2));
  if (bottom == std::numeric_limits<std::int32_t>::min()) return std::nullopt;
  return bottom;
}

// Gives the part of the content's inline range that the floats leave open between top and bottom.
// In a content box from 0 to 300, a left float 100 wide and a right float starting at 250 leave
// (100, 250). The block range is half open: a float that ends exactly at `top` or starts at
// `bottom` does not count. Floats that overlap give an empty range and not a negative one.
std::pair<std::int32_t, std::int32_t> BlockSolver::free_range(std::int32_t top,
                                                              std::int32_t bottom) const {
  std::int32_t start = sizes_.inline_start;
  std::int32_t end = add(sizes_.inline_start, content_inline());
  for (const FloatArea& f : floats_) {
    if (float_bottom_of(f) <= top || f.y >= bottom) continue;
    if (f.side == 1)
      start = std::max(start, add(f.x, f.width));
    else
      end = std::min(end, f.x);
  }
  return {start, std::max(start, end)};
}

// The nearest bottom among the floats touching the range is the next place where more room can
// open up. It lies strictly below `top`, so a search that jumps from edge to edge makes progress
// and comes to an end.
std::optional<std::int32_t> BlockSolver::next_band_edge(std::int32_t top,
                                                        std::int32_t bottom) const {
  std::optional<std::int32_t> edge;
  for (const FloatArea& f : floats_)
    if (float_bottom_of(f) > top && f.y < bottom && (!edge || float_bottom_of(f) < *edge))
      edge = float_bottom_of(f);
  return edge;
}

// A child sees the floats in its own coordinates, so its position is taken off. place_child() adds
// it back when the child hands the floats over.
std::uint32_t BlockSolver::exclusions_for_child(SolverContext& context, std::int32_t x,
                                                std::int32_t y) const {
  std::vector<FloatArea> moved = floats_;
  for (FloatArea& f : moved) {
    f.x = sub(f.x, x);
    f.y = sub(f.y, y);
  }
  return context.store.intern_exclusions(moved);
}

// Takes one child from the walk and sorts it: skipped, refused, asked for its intrinsic sizes,
// noted as positioned for later, or turned into the ChildRecord that child_step() works on. When
// the walk is at its end, finish() runs.
std::optional<SolverAnswer> BlockSolver::next_child(SolverContext& context) {
  const std::optional<NodeKey> next = next_walked_child(context);
  if (!next) return finish(context);
  const NodeKey node = *next;
  const LayoutStyle& style = style_of(context, node);
  // A record covers children that stay in the flow and have one placement each. A relative
  // position breaks it too.
  if (style.display == 1 || style.position_type != 0 || style.float_side != 0) reusable_ = false;
  if (style.display == 1) return std::nullopt;
  if (is_inline_level(style) ||
      (is_positioned_out_of_flow(style) && style.static_position_needs_inline))
    return SolverAnswer::refused(LayoutRefusal::unlinked_solver("inline"));
  if (kind_ != QuestionKind::Intrinsic && asks_block_alignment(style, *style_))
    return SolverAnswer::refused(LayoutRefusal::unlinked_solver("block alignment"));

  if (kind_ == QuestionKind::Intrinsic) {
    // An out-of-flow box adds nothing to the intrinsic sizes of its container.
    if (is_positioned_out_of_flow(style)) return std::nullopt;
    // contribution() needs the node again when the reply arrives, because no ChildRecord is made
    // on this path.
    asked_ = node;
    state_ = State::Contribution;
    // An orthogonal child's contribution is its extent along this box's
    // inline axis, which only a laid-out fragment shows.
    if (orthogonal(style)) {
      SolverQuestion q = child_question(node, style, child_space(style));
      q.kind = QuestionKind::Provisional;
      return SolverAnswer::ask(std::move(q));
    }
    return SolverAnswer::ask(intrinsic_question(node, style, child_space(style)));
  }
  if (is_positioned_out_of_flow(style)) {
    PendingPositioned p;
    p.node = node;
    p.position = style.position_type;
    const bool rtl = (style_->direction & 1) != 0;
    p.static_x = rtl ? add(sizes_.inline_start, content_inline()) : sizes_.inline_start;
    p.static_y = clamp64(content_end_);
    // The static position lies below the pending margins, as for a box placed here: content ending
    // at 50 with margins of 20 and -5 gives 65. While the margins still adjoin the top of the box
    // they lie outside it and are left out.
    if (!adjoins_) p.static_y = add(p.static_y, add(pending_positive_, pending_negative_));
    positioned_.push_back(p);
    return std::nullopt;
  }

  ChildRecord c;
  c.node = node;
  c.style = &style;
  c.space = child_space(style);
  c.orthogonal = orthogonal(style);
  // The margins of all four sides are resolved against the inline basis, the top and bottom ones
  // too.
  auto margin = resolve_edges(style.margin, child_inline_basis(), context.store);
  if (!margin.ok()) return SolverAnswer::refused(LayoutRefusal::invalid_length(margin.error()));
  c.margin = *margin;
  const bool rtl = (style_->direction & 1) != 0;
  c.start_margin = rtl ? c.margin[1] : c.margin[3];
  c.end_margin = rtl ? c.margin[3] : c.margin[1];
  c.is_float = style.float_side != 0;
  const bool measured =
      context.tree.node_has_measurer(node) && context.tree.node_children(node).empty();
  c.avoids_floats = c.orthogonal || avoids_floats(style, context.tree.node_has_measurer(node));
  c.own_context = c.orthogonal || measured || establishes_independent_context(style);
  const std::int32_t top = c.margin[0];
  if (!c.is_float) {
    // The child's top margin joins the margins waiting above it, on the positive or the negative
    // side. With 20 waiting, a top margin of -8 keeps 20 and adds -8, which makes a gap of 12.
    // Floats do not take part in this, as their margins do not collapse.
    c.pending_positive = std::max({pending_positive_, top, 0});
    c.pending_negative = std::min({pending_negative_, top, 0});
  }
  // An orthogonal float takes the free width whole: its own sizes are
  // along the other axes and it is not asked for intrinsic ones.
  if (!c.orthogonal && (!floats_.empty() || c.is_float)) {
    // These sizes are needed to look for a band among the floats or to shrink a float to fit. A
    // plain child with no floats around skips the work.
    auto sizes = resolve_box_sizes(style, c.space, context.store);
    if (!sizes.ok()) return SolverAnswer::refused(LayoutRefusal::invalid_length(sizes.error()));
    c.definite_inline = sizes->inline_size;
    c.min_inline = sizes->min_inline;
    c.max_inline = std::max(sizes->max_inline, sizes->min_inline);
    // This is the width the band search tries to fit. Phase 1 replaces it with the min-content
    // size when there is no definite one.
    c.used_inline = sizes->inline_size.value_or(sizes->min_inline);
  }
  child_ = std::move(c);
  state_ = State::Child;
  return std::nullopt;
}

// Brings one child to its placement. Phase 0 finds its position and route, phase 1 reads its
// intrinsic sizes, phase 2 looks for a band beside the floats, phase 3 asks for the layout and
// phase 4 places the result. place_child() can send the child back to phase 2 or 3 when the layout
// does not fit the position it was given.
std::optional<SolverAnswer> BlockSolver::child_step(SolverContext& context) {
  ChildRecord& c = *child_;
  const std::int32_t end = clamp64(content_end_);
  switch (c.phase) {
    case 0: {
      c.before_margin = end;
      c.range_start = sizes_.inline_start;
      c.range_end = add(sizes_.inline_start, content_inline());
      c.clearance = clearance_for(c.style->clear);
      c.clears_floats = c.clearance.has_value();
      if (c.is_float) {
        // A float starts below the pending margins, below the floats it clears and no higher than
        // the top of an earlier float. Its own top margin is added last, since the stored float
        // areas are margin boxes.
        std::int32_t y = end;
        if (!adjoins_) y = add(y, add(pending_positive_, pending_negative_));
        if (c.clearance) y = std::max(y, *c.clearance);
        for (const FloatArea& f : floats_) y = std::max(y, f.y);
        c.y = add(y, c.margin[0]);
      } else {
        c.adjoins = adjoins_;
        // The expected position without clearance. While the margins adjoin the top of this box
        // they are applied outside it, so the child starts right at the content's end.
        const std::int32_t natural =
            c.adjoins ? end : add(end, add(c.pending_positive, c.pending_negative));
        c.y = natural;
        // Clearance counts when it moves the child below its natural position. With a natural
        // position of 50, floats ending at 80 put it at 80 and part it from the margins above,
        // while floats ending at 40 change nothing. clears_floats stays true in both cases and is
        // read in place_child().
        if (c.clearance && *c.clearance > natural) {
          c.y = *c.clearance;
          c.adjoins = false;
        } else {
          c.clearance.reset();
        }
        // Clearance separates the child from the margins before it, so a cleared child is handed
        // its own top margin alone. Otherwise it gets the whole collected set.
        c.space.fragmentation_offset = c.clearance ? std::max(c.margin[0], 0) : c.pending_positive;
        c.space.fragmentation_extent = c.clearance ? std::min(c.margin[0], 0) : c.pending_negative;
      }
      const bool among_floats = c.is_float || (c.avoids_floats && !floats_.empty());
      if (!among_floats) {
        const std::int32_t available =
            std::max(sub(sub(content_inline(), c.start_margin), c.end_margin), 0);
        if (c.orthogonal)
          orthogonal_block_size(c, available);
        else if (c.space.inline_available.kind == SpaceAvailable::Kind::Definite)
          c.space.inline_available.value = available;
        // The child shares this context and needs the floats in its own coordinates before its
        // final position is known. offset_x and offset_y keep the guess, so that place_child() can
        // tell whether it held.
        if (!c.is_float && !floats_.empty()) {
          c.offset_x = add(c.range_start, c.start_margin);
          c.offset_y = c.y;
          c.exclusions = exclusions_for_child(context, c.offset_x, c.offset_y);
          c.space.exclusions = c.exclusions;
        }
        // Nothing inside a cleared box starts above it, nor above the
        // floor this box was given.
        if (!c.is_float && !c.avoids_floats) {
          // The floor is given in the child's coordinates. For a cleared child it is its own top,
          // 0; an inherited floor of 90 becomes 30 for a child at 60.
          if (c.clearance) {
            c.space.clearance_floor = 0;
          } else if (space_.clearance_floor) {
            c.inherits_floor = true;
            c.offset_y = c.y;
            c.space.clearance_floor = sub(*space_.clearance_floor, c.y);
          }
        }
        return ask_child(context);
      }
      // Without a definite width the content must be measured first, because both the band search
      // and shrink-to-fit need the min-content size.
      if (!c.definite_inline && !c.orthogonal) {
        c.phase = 1;
        return SolverAnswer::ask(intrinsic_question(c.node, *c.style, c.space));
      }
      if (!c.definite_inline) {
        c.phase = 2;
        return std::nullopt;
      }
      c.min_content = c.max_content = *c.definite_inline;
      c.phase = 2;
      return std::nullopt;
    }
    case 1: {
      const auto [min, max] = answered_sizes(context, vertical_);
      c.min_content = clamp_to(min, c.min_inline, c.max_inline);
      c.max_content = clamp_to(max, c.min_inline, c.max_inline);
      c.used_inline = c.min_content;
      c.phase = 2;
      return std::nullopt;
    }
    case 2: {
      // Down band by band until the child fits beside the floats.
      const std::int32_t margins = add(c.start_margin, c.end_margin);
      // The search works on the margin box, so a float's top margin comes off here and is added
      // again below.
      std::int32_t y = c.is_float ? sub(c.y, c.margin[0]) : c.y;
      for (;;) {
        // The height starts as a guess and counts as at least 1, so that a child of no height
        // still meets the floats beside it.
        const std::int32_t extent = std::max(c.assumed_block, 1);
        const auto [start, stop] = free_range(y, add(y, extent));
        // With 300 of content width, a left float 200 wide that ends at 40 leaves 100 at the top.
        // A child that needs 150 goes on to y = 40, where the whole 300 is free.
        if (sub(stop, start) >= add(c.used_inline, margins)) break;
        const auto edge = next_band_edge(y, add(y, extent));
        // When no float is left in the way the range cannot get wider, so the child is accepted
        // here even if it overflows.
        if (!edge) break;
        y = *edge;
      }
      const std::int32_t extent = std::max(c.assumed_block, 1);
      const auto [start, stop] = free_range(y, add(y, extent));
      c.range_start = start;
      c.range_end = stop;
      const std::int32_t free = std::max(sub(sub(stop, start), margins), 0);
      std::int32_t size = free;
      if (c.is_float) {
        if (!c.orthogonal) {
          // Shrink-to-fit: with a min-content of 40 and a max-content of 200, a free width of 120
          // gives 120 and a free width of 30 gives 40.
          size = c.definite_inline ? *c.definite_inline
                                   : std::max(c.min_content, std::min(free, c.max_content));
          // Only an auto width is forced to this size; a width set in the style is resolved by the
          // child itself.
          if (c.style->width.tag == StyleLength::Tag::Auto) c.space.fixed_inline = {size, 1};
        }
        c.y = add(y, c.margin[0]);
      } else {
        // A child that was moved below a float no longer touches the top of this box, so its
        // margin can no longer collapse with it.
        if (y != c.y) c.adjoins = false;
        c.y = y;
      }
      if (c.orthogonal && c.is_float)
        c.space.block_available = {SpaceAvailable::Kind::Definite, size};
      else if (c.orthogonal)
        orthogonal_block_size(c, size);
      else if (c.space.inline_available.kind == SpaceAvailable::Kind::Definite || c.is_float)
        c.space.inline_available = {SpaceAvailable::Kind::Definite, size};
      c.phase = 3;
      return std::nullopt;
    }
    case 3:
      // The question has a phase of its own, so that place_child() can have the child laid out
      // again with changed floats without repeating the band search.
      return ask_child(context);
    case 4: {
      const AnswerSlot& a = completed_answer(context, true);
      return place_child(context, a.fragment());
    }
    default:
      break;
  }
  support::fatal("known block child phase");
}

// Gets the child's layout from the cheapest source: an earlier placement that still stands, then
// while resuming a layout cached for the same question, and at last a new question. The phase is
// set first, as the reply will be read in phase 4. The layout count rises on each of these paths
// and bounds the retries in place_child().
std::optional<SolverAnswer> BlockSolver::ask_child(SolverContext& context) {
  ChildRecord& c = *child_;
  c.phase = 4;
  ++c.layouts;
  if (const std::optional<FragmentId> kept = standing_placement(context)) {
    // The new placement needs a hold of its own on the fragment, besides the one of the earlier
    // layout.
    context.store.retain_fragment(*kept);
    return place_child(context, *kept);
  }
  SolverQuestion q = child_question(c.node, *c.style, c.space);
  if (resuming_) {
    if (const std::optional<FragmentId> kept = context.store.cached_layout(q))
      return place_child(context, *kept);
  }
  return SolverAnswer::ask(std::move(q));
}

// The children after the landing one meet the same carried-in margins, no
// floats and the same box as before, so each gives its earlier answer
// again unless its own layout in this pass gave another.
void BlockSolver::note_standing(SolverContext& context, const FlowMargins& margins,
                                const Fragment& fragment) {
  Continued& k = continued_;
  const ChildRecord& c = *child_;
  // This runs right after place(), so the last placement is the child at hand. The check of the
  // cursor against i + 1 makes sure that placements and children still match one to one.
  const std::size_t i = placements_.size() - 1;
  if (k.standing || walk_.size() != 1 || walk_[0].second != i + 1 || i == 0 || i < k.changed_end ||
      i >= k.entries.size())
    return;
  const ChildEntry& before = k.entries[i];
  const ChildEntry& now = placements_.back();
  // The same fragment at the same position shows that the flow has come back to its earlier
  // course.
  if (before.fragment != now.fragment || before.x != now.x || before.y != now.y) return;
  // Clearance, floats and margins that collapse through the child would carry effects of the
  // change further down, so the landing does not count with them.
  if (c.is_float || c.style->position_type != 0 || c.clearance || c.exclusions ||
      fragment.exclusions || margins.collapses_through || !floats_.empty())
    return;
  const std::shared_ptr<const Fragment> own = context.store.fragment_read(k.fragment);
  // The earlier children are valid only if this box's own style and space are as they were. This
  // is asked last, once the child itself has landed.
  k.standing =
      context.tree.node_style_turn(node_) <= own->changed_turn &&
      context.store.fragment_in_space(k.fragment, space_, context.tree.node_subtree_summary(node_));
}

// Tells whether the next child can keep its earlier fragment without being asked. The child's
// latest answer must be unchanged, must be the one the earlier entry names, and must have been
// asked for by this node in the layout with the same stamp. The first mismatch ends the shortcut,
// until note_standing() finds another child that lands as before.
std::optional<FragmentId> BlockSolver::standing_placement(SolverContext& context) {
  if (!continued_.active || !continued_.standing) return std::nullopt;
  Continued& k = continued_;
  const ChildRecord& c = *child_;
  const std::size_t j = placements_.size();
  if (c.is_float || walk_.size() != 1 || walk_[0].second != j + 1 || j >= k.entries.size()) {
    k.standing = false;
    return std::nullopt;
  }
  const std::optional<ReuseFacts> facts = context.store.reuse_facts(c.node);
  if (!facts || facts->changed || facts->fragment != k.entries[j].fragment ||
      facts->asker != node_ || facts->asker_stamp != k.stamp) {
    k.standing = false;
    return std::nullopt;
  }
  return facts->fragment;
}

// An entry is stored for an independent horizontal box even when it has no full record. The stamp
// and the answer alone let resume_from() continue the layout; the record is what allows
// restore_from() to take it over whole.
void BlockSolver::record_reuse(const ReuseSink& sink) {
  if (kind_ != QuestionKind::Layout || display_none_ || !independent_ || vertical_) return;
  std::unique_ptr<ReuseRecord> record;
  if (reusable_) {
    record = std::make_unique<ReuseRecord>();
    record->overflow[0] = scroll_bounds_.min_x;
    record->overflow[1] = scroll_bounds_.min_y;
    record->overflow[2] = scroll_bounds_.max_x;
    record->overflow[3] = scroll_bounds_.max_y;
    record->first_baseline = first_baseline_;
    record->last_baseline = last_baseline_;
  }
  sink.table.put(sink.node, ReuseEntry{sink.stamp, sink.answer, std::move(record)});
}

// A recorded scroll container with no child changed, in the same style
// and space, takes its earlier layout over whole: a child whose change was
// absorbed stands where it stood with its newer fragment.
void BlockSolver::restore_from(const ResumeRequest& request, FragmentId previous) {
  const std::shared_ptr<const Fragment> own = request.store.fragment_read(previous);
  // A style changed after the fragment did, or another space, can move children that did not
  // change themselves.
  if (request.tree.node_style_turn(node_) > own->changed_turn ||
      !request.store.fragment_in_space(previous, space_, request.tree.node_subtree_summary(node_)))
    return;
  std::vector<ChildEntry> entries = request.store.fragment_children(previous);
  const std::span<const NodeKey> children = request.tree.node_children(node_);
  // The entries are matched with the children by index, so the counts must agree.
  if (entries.size() != children.size()) return;
  for (const std::uint64_t p : request.absorbed) {
    if (p >= entries.size()) return;
    // The node check makes sure that the child at this index is still the one the entry was made
    // for; its newer fragment may then take the place of the old one.
    const std::optional<ReuseFacts> facts = request.store.reuse_facts(children[p]);
    if (!facts || facts->changed ||
        !(request.store.fragment_read(entries[p].fragment)->node == children[p]))
      return;
    entries[p].fragment = facts->fragment;
  }
  // This is an offer only. start() uses it if the box still qualifies once its sizes are resolved,
  // and drops it otherwise.
  restored_ = Restored{*request.record->record, own->overflow, std::move(entries), 0};
}

// Tells whether this box can be recorded and later restored without walking its children. It must
// be a plain horizontal, left-to-right scroll container with both sizes fixed from outside, so
// that changed content cannot change the box itself.
bool BlockSolver::keeps_scroll_record(SolverContext& context) const {
  const LayoutStyle& s = *style_;
  // The same align-content values for which finish() computes a shift. The shift depends on the
  // content's height, which a restored layout does not measure, so the two lists must agree.
  const auto shifts = [](std::uint8_t a) { return a == 3 || a == 5 || a == 6 || a == 8 || a == 9; };
  if (!independent_ || s.display != 2 || s.writing_mode != 0 || (s.direction & 1) != 0 ||
      s.has_aspect_ratio || s.multi_column || shifts(s.align_content) ||
      s.item_alignment.kind != 0 || s.item_alignment.value > 2)
    return false;
  if (space_.inline_range || space_.second_value || space_.exclusions || space_.clearance_floor ||
      space_.writing_mode != 0 || (space_.direction & 1) != 0)
    return false;
  const bool gutters = std::any_of(s.scrollbar_gutters.begin(), s.scrollbar_gutters.end(),
                                   [](std::int32_t g) { return g > 0; });
  return is_scroll_container(s) && sizes_.inline_is_basis && sizes_.block_is_basis && !gutters &&
         space_.fixed_inline.tag == 1 && space_.fixed_block.tag == 1 &&
         context.tree.node_children(node_).size() <= kRecordedChildren;
}

// A plain block, flex or grid box in flow, horizontal and left to right,
// with fixed margins that are not negative, its fragment inside this box's
// content horizontally with nothing travelling up and no margins through it.
void BlockSolver::note_simple_child(const ChildRecord& c, const Fragment& fragment,
                                    bool collapses_through, std::int32_t x) {
  const LayoutStyle& s = *c.style;
  const bool auto_margin = std::any_of(s.margin.begin(), s.margin.end(), [](const StyleLength& m) {
    return m.tag == StyleLength::Tag::Auto;
  });
  const LayoutRect visible =
      visible_extent(s, fragment, inline_of(fragment), block_of(fragment), true);
  // The check uses the visible extent and not the border box, so a narrow child whose content
  // sticks out sideways does not pass.
  const std::int32_t left = add(x, visible.x);
  const bool inside = left >= sizes_.inline_start &&
                      add(left, visible.width) <= add(sizes_.inline_start, content_inline());
  const bool simple = (s.display == 2 || s.display == 5 || s.display == 7) && s.clear == 0 &&
                      s.writing_mode == 0 && (s.direction & 1) == 0 && !auto_margin &&
                      s.inline_self_alignment.kind == 0 && s.inline_self_alignment.value <= 2 &&
                      !c.node.is_anonymous() && !collapses_through && fragment.positioned.empty() &&
                      !fragment.exclusions && fragment.flow_flag != 2 && c.margin[0] >= 0 &&
                      c.margin[2] >= 0 && inside;
  // One child that fails is enough to deny the record to the whole box.
  if (!simple) reusable_ = false;
}

// The entry stands when the tree's latest answer for the node is the one it
// names, from the layout with its stamp.
bool BlockSolver::resume_from(const ResumeRequest& request) {
  resuming_ = false;
  continued_ = {};
  // Resuming works before the first step, while the state is still Start, because start() is where
  // the restored layout is taken up.
  if (state_ != State::Start || kind_ != QuestionKind::Layout || !request.record ||
      !(request.node == node_))
    return false;
  const std::optional<ReuseFacts> facts = request.store.reuse_facts(node_);
  if (!facts || facts->fragment != request.record->answer || facts->stamp != request.record->stamp)
    return false;
  resuming_ = true;
  // Children before this index may differ, so note_standing() looks for a landing place from here
  // on. Absorbed changes extend the range: a changed range ending at 4 and a last absorbed index
  // of 6 give 7. Taking the last element relies on the absorbed indexes being in ascending order.
  std::uint64_t changed_end = request.changed_end;
  if (!request.absorbed.empty()) {
    changed_end = request.changed_first < request.changed_end
                      ? std::max(changed_end, request.absorbed.back() + 1)
                      : request.absorbed.back() + 1;
  }
  continued_ = Continued{true,
                         facts->fragment,
                         facts->stamp,
                         changed_end,
                         request.store.fragment_children(facts->fragment),
                         false};
  restored_.reset();
  // An empty changed range means that no child needs a new layout, which is the condition for
  // taking the earlier one over whole.
  if (request.record->record && request.changed_first >= request.changed_end)
    restore_from(request, facts->fragment);
  return true;
}

// Turns a finished child fragment into a placement. It works out the final position, sends the
// child back when its height or position does not match what its layout was based on, records the
// placement, and then moves the flow on: floats, pending margins and the end of the content.
std::optional<SolverAnswer> BlockSolver::place_child(SolverContext& context, FragmentId id) {
  ChildRecord& c = *child_;
  const std::shared_ptr<const Fragment> fragment = context.store.fragment_read(id);
  const FlowMargins m =
      child_flow_margins(*fragment, c.own_context, add(c.pending_positive, c.pending_negative));
  const bool among_floats = c.is_float || (c.avoids_floats && !floats_.empty());
  // An avoider taller than its band assumed is placed again over its real
  // block range, a bounded number of times.
  if (among_floats && !c.is_float && block_of(*fragment) > std::max(c.assumed_block, 1) &&
      c.layouts < 2 * floats_.size() + 3) {
    // The real height can meet floats that the guessed one missed, but a different range is needed
    // before it makes sense to try again. The number of layouts is limited by the floats: with
    // three of them a child is sent back while it has had fewer than nine.
    const auto range = free_range(c.y, add(c.y, block_of(*fragment)));
    if (range.first != c.range_start || range.second != c.range_end) {
      // The rejected fragment will not get a placement, so its hold is given up before the child
      // is asked again.
      context.store.release_fragment(id);
      c.assumed_block = block_of(*fragment);
      c.phase = 2;
      return std::nullopt;
    }
  }
  std::int32_t y = c.y;
  if (!c.is_float && !among_floats) {
    // While the margins adjoin, the child stays at the content's end and its margin shows up above
    // this box instead.
    if (c.adjoins) {
      y = c.before_margin;
    } else {
      // The start margin reported through the fragment is used here and not the estimate of
      // child_step(), because margins from inside the child may have joined it.
      y = add(c.before_margin, m.start_sum);
      if (c.clearance) y = std::max(y, *c.clearance);
    }
    if (!c.avoids_floats && space_.clearance_floor) y = std::max(y, *space_.clearance_floor);
  }
  // Auto margins share the free space of the child's inline range.
  std::int32_t x = 0;
  const std::int32_t w = inline_of(*fragment);
  const bool rtl = (style_->direction & 1) != 0;
  if (c.is_float) {
    const bool right = physical_side(c.style->float_side) == 2;
    x = right ? sub(sub(c.range_end, c.margin[1]), w) : add(c.range_start, c.margin[3]);
  } else {
    const std::size_t start_side = rtl ? 1 : 3;
    const std::size_t end_side = rtl ? 3 : 1;
    const bool start_auto = c.style->margin[start_side].tag == StyleLength::Tag::Auto;
    const bool end_auto = c.style->margin[end_side].tag == StyleLength::Tag::Auto;
    // The free space is what the child and its margins leave of the range found for it, which can
    // be a band beside floats. A range of 300 and a child 100 wide without other margins give an
    // offset of 100 for two auto margins and 200 for an auto start margin alone. A child that is
    // too wide stays at the start edge.
    const std::int32_t free =
        sub(sub(sub(sub(c.range_end, c.range_start), c.start_margin), w), c.end_margin);
    std::int32_t offset = c.start_margin;
    if (sizes_.inline_size && start_auto && end_auto)
      offset = std::max(0, free >= 0 ? free / 2 : -((-free + 1) / 2));
    else if (sizes_.inline_size && start_auto)
      offset = std::max(0, free);
    x = rtl ? sub(sub(c.range_end, offset), w) : add(c.range_start, offset);
  }
  // The farthest margin edge seen so far. commit() and positioned_step() build the width from it
  // when the inline size is not known.
  largest_inline_ = std::max(
      largest_inline_, sub(add(add(rtl ? x : add(c.range_start, c.start_margin), w), c.end_margin),
                           sizes_.inline_start));
  // Floats were handed over at a guessed position; when the child landed
  // elsewhere it is laid out again with the floats where they really are.
  const bool moved = (c.exclusions && (x != c.offset_x || y != c.offset_y)) ||
                     (c.inherits_floor && y != c.offset_y);
  if (moved && c.layouts < 2 * floats_.size() + 3) {
    context.store.release_fragment(id);
    c.offset_x = x;
    c.offset_y = y;
    if (c.exclusions) {
      c.exclusions = exclusions_for_child(context, x, y);
      c.space.exclusions = c.exclusions;
    }
    if (c.inherits_floor) c.space.clearance_floor = sub(*space_.clearance_floor, y);
    // Phase 3 keeps the position and asks again with the corrected floats or floor. Once the limit
    // is reached the last layout is accepted as it is.
    c.phase = 3;
    return std::nullopt;
  }
  std::int32_t px = x;
  std::int32_t py = y;
  // A relative offset moves the placement, the baselines and the positioned boxes inside. The flow
  // goes on from x and y without the offset, so following siblings and floats are not affected.
  if (c.style->position_type == 1) {
    auto offset =
        relative_offset(*c.style, child_inline_basis(), child_block_basis(), context.store);
    if (!offset.ok()) return SolverAnswer::refused(LayoutRefusal::invalid_length(offset.error()));
    px = add(px, offset->x);
    py = add(py, offset->y);
  }
  // The placement has to be added before note_standing() runs, which reads it as the last element.
  place(*c.style, px, py, *fragment, id, c.margin, false, !m.collapses_through);
  if (reusable_ && !c.is_float) note_simple_child(c, *fragment, m.collapses_through, px);
  if (continued_.active) note_standing(context, m, *fragment);
  import_positioned(*fragment, px, py);
  // The first child with a baseline sets the first one, while the last baseline is replaced by
  // each later child that has one.
  if (fragment->first_baseline && !first_baseline_)
    first_baseline_ = add(py, *fragment->first_baseline);
  if (fragment->last_baseline) last_baseline_ = add(py, *fragment->last_baseline);

  // A child that shares this context exports the floats it holds (ours
  // included), in its own coordinates.
  if (!c.is_float && fragment->exclusions && fragment->exclusions != c.exclusions) {
    // The child's list replaces this one and is not appended, since it already holds the floats
    // that were passed down.
    floats_ = context.store.exclusions_read(*fragment->exclusions);
    for (FloatArea& f : floats_) {
      f.x = add(f.x, x);
      f.y = add(f.y, y);
    }
  }
  if (c.is_float) {
    // The area stored is the float's margin box, which the band search and the clearance work on.
    // The flow itself does not move: content_end_ and the pending margins stay as they were.
    floats_.push_back({sub(x, c.margin[3]), sub(y, c.margin[0]),
                       add(add(w, c.margin[3]), c.margin[1]),
                       add(add(block_of(*fragment), c.margin[0]), c.margin[2]),
                       physical_side(c.style->float_side)});
  } else if (m.collapses_through && !c.clears_floats) {
    last_cleared_collapsing_ = false;
    // The child has no extent of its own to separate margins, so its top, bottom and inner margins
    // join the waiting ones and the end of the content stays where it is.
    pending_positive_ = std::max({c.pending_positive, c.margin[2], m.end_positive});
    pending_negative_ = std::min({c.pending_negative, c.margin[2], m.end_negative});
    if (c.adjoins) {
      // While still at the top of this box, the same margins are also this box's own start margin.
      start_positive_ = pending_positive_;
      start_negative_ = pending_negative_;
      start_sum_ = add(start_positive_, start_negative_);
    }
  } else {
    // The first child with an extent fixes the start margin of this box. From here on later
    // margins can no longer reach the top.
    if (c.adjoins) start_sum_ = m.start_sum;
    has_content_ = true;
    adjoins_ = false;
    // A cleared self-collapsing child ends the flow above its own end
    // margins; they come back at the box's end.
    last_cleared_collapsing_ = m.collapses_through && c.clearance.has_value();
    content_end_ = add(y, block_of(*fragment));
    if (last_cleared_collapsing_)
      content_end_ = sub(clamp64(content_end_), add(m.end_positive, m.end_negative));
    // The margins start afresh below the child: its bottom margin together with what its own last
    // children left open.
    pending_positive_ = std::max({c.margin[2], m.end_positive, 0});
    pending_negative_ = std::min({c.margin[2], m.end_negative, 0});
  }
  child_.reset();
  state_ = State::NextChild;
  return std::nullopt;
}

// The bounds grow by the child's visible extent: in a horizontal box its
// overflow rectangle on each axis whose overflow is visible, else its border
// box.
void BlockSolver::ScrollBounds::extend(std::int64_t left, std::int64_t top, std::int64_t right,
                                       std::int64_t bottom) {
  min_x = std::min(min_x, left);
  min_y = std::min(min_y, top);
  max_x = std::max(max_x, right);
  max_y = std::max(max_y, bottom);
}

void BlockSolver::place(const LayoutStyle& style, std::int32_t x, std::int32_t y,
                        const Fragment& fragment, FragmentId id, const Edges& margin,
                        bool positioned, bool block_margins) {
  placements_.push_back({x, y, id});
  if (fragment.flow_flag == 2) child_class_two_ = true;
  const std::int32_t width = inline_of(fragment);
  const std::int32_t height = block_of(fragment);
  // The heights run parallel to the placements because an entry holds no size and to_physical()
  // needs one to mirror it. Restored placements have no heights; that is enough since only
  // horizontal boxes are recorded.
  placement_heights_.push_back(height);
  // A box without any extent does not widen the overflow. Its margins can still count for a scroll
  // container further down.
  if (width > 0 || height > 0) {
    const LayoutRect visible = visible_extent(style, fragment, width, height, !vertical_);
    const std::int32_t vx = add(x, visible.x);
    const std::int32_t vy = add(y, visible.y);
    cover(bounds_, {vx, vy, visible.width, visible.height});
    if (is_scroll_container(*style_))
      scroll_bounds_.extend(vx, vy, std::int64_t{vx} + visible.width,
                            std::int64_t{vy} + visible.height);
  }
  // A scroll container scrolls to every child's margin box and its own end
  // padding beyond it; positioned boxes count by their border boxes.
  if (!is_scroll_container(*style_)) return;
  if (positioned) {
    if (width > 0 || height > 0)
      scroll_bounds_.extend(x, y, std::int64_t{x} + width, std::int64_t{y} + height);
    return;
  }
  const bool rtl = (style_->direction & 1) != 0;
  // The sums are made in 64 bits, so that coordinates near the 32-bit limits do not overflow.
  std::int64_t left = std::int64_t{x} - margin[3];
  std::int64_t right = std::int64_t{x} + width + margin[1];
  std::int64_t top = y;
  std::int64_t bottom = std::int64_t{y} + height;
  // A child that margins collapse through has its block margins accounted for in the flow, so they
  // are not added around it here.
  if (block_margins) {
    top -= margin[0];
    bottom += margin[2];
  }
  // The padding counts at the end of the line, which is the left side in a right-to-left box. A
  // child at 10, 100 wide with a right margin of 5 and a padding of 20, lets the range reach 135.
  if (rtl)
    left -= sizes_.padding[3];
  else
    right += sizes_.padding[1];
  scroll_bounds_.extend(left, top, right, add(clamp64(bottom), sizes_.padding[2]));
}

const LayoutStyle& BlockSolver::style_of(SolverContext& context, NodeKey node) {
  const LayoutStyle& style = context.tree.node_style(node);
  if (!vertical_) return style;
  auto it = logical_styles_.find(node);
  // style_ and ChildRecord::style keep pointers to these entries while more are added, so the
  // container must not move its elements when it grows.
  if (it == logical_styles_.end())
    it = logical_styles_.emplace(node, logical_style(style, writing_mode_)).first;
  return it->second;
}

std::int32_t BlockSolver::inline_of(const Fragment& f) const {
  return vertical_ ? f.height : f.width;
}
std::int32_t BlockSolver::block_of(const Fragment& f) const {
  return vertical_ ? f.width : f.height;
}

// Absolute boxes belong to the nearest positioned box, fixed ones to the
// root.
bool BlockSolver::contains_positioned(std::uint8_t position) const {
  // The root takes whatever is left. Otherwise type 2 stops at a positioned box and type 3 travels
  // on.
  if (!has_parent_) return true;
  return position == 2 && style_->position_type != 0;
}

void BlockSolver::import_positioned(const Fragment& fragment, std::int32_t x, std::int32_t y) {
  for (const PendingPositioned& p : fragment.positioned) positioned_.push_back(moved_by(p, x, y));
}

std::optional<SolverAnswer> BlockSolver::contribution(SolverContext& context) {
  // Turns the reply for one child into its share of this box's intrinsic sizes. The minimum is the
  // widest single child, as floats can go below one another. The maximum also adds up floats that
  // can stand side by side.
  auto [min, max] = answered_sizes(context, vertical_);
  const LayoutStyle& style = style_of(context, asked_);
  const Space space = child_space(style);
  // An orthogonal child's sizes count as answered.
  if (!has_inline_keyword(style) && !orthogonal(style)) {
    auto sizes = resolve_box_sizes(style, space, context.store);
    if (!sizes.ok()) return SolverAnswer::refused(LayoutRefusal::invalid_length(sizes.error()));
    if (sizes->inline_size) {
      // A definite size makes the measured content irrelevant; otherwise the limits of the style
      // apply, with the minimum size winning.
      min = max = *sizes->inline_size;
    } else {
      const std::int32_t hi = std::max(sizes->max_inline, sizes->min_inline);
      min = clamp_to(min, sizes->min_inline, hi);
      max = clamp_to(max, sizes->min_inline, hi);
    }
  }
  auto margin = resolve_edges(style.margin, child_inline_basis(), context.store);
  if (!margin.ok()) return SolverAnswer::refused(LayoutRefusal::invalid_length(margin.error()));
  const std::int32_t margins = add((*margin)[1], (*margin)[3]);
  min = add(min, margins);
  max = add(max, margins);
  min_candidate_ = std::max(min_candidate_, min);
  const bool rtl = (style_->direction & 1) != 0;
  const bool clears_left = style.clear == 1 || style.clear == 3 || (style.clear == 4 && !rtl) ||
                           (style.clear == 5 && rtl);
  const bool clears_right = style.clear == 2 || style.clear == 3 || (style.clear == 4 && rtl) ||
                            (style.clear == 5 && !rtl);
  if (style.float_side != 0) {
    const bool left = physical_side(style.float_side) == 1;
    // A float that clears cannot share the line with the floats it clears. The line so far is
    // counted first, and then the cleared side starts at 0. After left floats of 100 and 60, a
    // left float of 80 that clears left leaves the maximum at 160.
    if ((clears_left && left_line_ > 0) || (clears_right && right_line_ > 0)) {
      max_candidate_ = std::max(max_candidate_, add(left_line_, right_line_));
      if (clears_left) left_line_ = 0;
      if (clears_right) right_line_ = 0;
    }
    (left ? left_line_ : right_line_) = add(left ? left_line_ : right_line_, max);
    max_candidate_ = std::max(max_candidate_, add(left_line_, right_line_));
  } else {
    max_candidate_ = std::max(max_candidate_, max);
    // A child that avoids floats stands beside them, so its width is added to the lines it does
    // not clear: a float of 100 and such a child of 80 need 180.
    if (orthogonal(style) || avoids_floats(style, context.tree.node_has_measurer(asked_))) {
      const std::int32_t beside = add(clears_left ? 0 : left_line_, clears_right ? 0 : right_line_);
      max_candidate_ = std::max(max_candidate_, add(max, beside));
    }
    // A child in the flow ends the run of floats; later ones are counted from an empty line.
    left_line_ = right_line_ = 0;
  }
  state_ = State::NextChild;
  return std::nullopt;
}

std::optional<SolverAnswer> BlockSolver::finish(SolverContext&) {
  // Commit is the default way on, and the intrinsic path leaves right here. The end of the method
  // replaces it when there is a shift or a positioned box to handle.
  state_ = State::Commit;
  if (kind_ == QuestionKind::Intrinsic) return std::nullopt;
  const std::int32_t pending = add(pending_positive_, pending_negative_);
  // A box that closes keeps its last children's margins inside: they are added to the content's
  // end. A box that does not close passes them to its parent. If nothing was placed and the
  // margins still adjoin the start, they already belong to the start margin and are not added
  // again.
  const bool closes = independent_ || sizes_.block_end_edge() > 0 || sizes_.block_size;
  if ((closes && !(!has_content_ && adjoins_)) || last_cleared_collapsing_)
    content_end_ = add(clamp64(content_end_), pending);
  // An independent box grows to contain its floats. Otherwise they may hang out below and are
  // passed to the parent by commit().
  if (independent_)
    for (const FloatArea& f : floats_)
      content_end_ = std::max<std::int64_t>(content_end_, float_bottom_of(f));
  const std::int32_t extent = sub(clamp64(content_end_), sizes_.block_start);
  const std::int32_t from_content =
      clamp_to(add(sizes_.block_edges, extent), sizes_.min_block, sizes_.max_block);
  // A set block size wins over the content, even when the content is taller. The flag checked next
  // marks the exception, in which the content's height is a lower bound.
  used_block_ = sizes_.block_size.value_or(from_content);
  if (sizes_.block_size && sizes_.block_transferred_auto_min)
    used_block_ = std::max(used_block_, from_content);
  // The last margins leave through the bottom only if the content reaches the minimum size.
  // Otherwise the added space lies between them and the edge.
  if (!closes && !last_cleared_collapsing_ && add(sizes_.block_edges, extent) >= sizes_.min_block) {
    end_positive_ = pending_positive_;
    end_negative_ = pending_negative_;
  }
  // A box with no content, no height and nothing to close it lets margins pass straight through.
  collapses_through_ = !closes && !has_content_ && used_block_ == 0 && adjoins_;
  if (collapses_through_) {
    // The start and end margins then meet and form a single set, so the parent sees the strongest
    // of both on each side.
    end_positive_ = std::max(start_positive_, pending_positive_);
    end_negative_ = std::min(start_negative_, pending_negative_);
  }
  // A divisor of 1 moves the content to the end and 2 to the centre. A used size of 200 with 80 of
  // content and 20 of edges has 100 free, so centring shifts by 50. Content that is too tall is
  // not shifted.
  std::int32_t divisor = 0;
  if (style_->align_content == 3 || style_->align_content == 5) divisor = 1;
  if (style_->align_content == 6 || style_->align_content == 8 || style_->align_content == 9)
    divisor = 2;
  if (divisor != 0)
    shift_ = std::max(0, sub(sub(used_block_, extent), sizes_.block_edges)) / divisor;
  // Positioned boxes whose containing block is further up travel on.
  std::vector<PendingPositioned> here;
  for (const PendingPositioned& p : positioned_)
    (contains_positioned(p.position) ? here : travelling_).push_back(p);
  positioned_ = std::move(here);
  if (shift_ != 0)
    state_ = State::Shift;
  else if (!positioned_.empty())
    state_ = State::Positioned;
  return std::nullopt;
}

// Absolutely positioned children against this box's padding box: insets
// first, then the static position; an auto width between two insets
// stretches, any other auto width shrinks to fit.
std::optional<SolverAnswer> BlockSolver::positioned_step(SolverContext& context) {
  // The list can grow while it is worked through, because a placed box can bring positioned boxes
  // of its own, so the size is read afresh on each call.
  if (positioned_cursor_ >= positioned_.size()) {
    state_ = State::Commit;
    return std::nullopt;
  }
  const PendingPositioned& p = positioned_[positioned_cursor_];
  const LayoutStyle& style = style_of(context, p.node);
  const std::int32_t width = sizes_.inline_size.value_or(add(largest_inline_, sizes_.inline_edges));
  // The containing block is the padding box: the used size less the borders, but not less the
  // padding.
  const std::int32_t cb_w = std::max(sub(sub(width, sizes_.border[1]), sizes_.border[3]), 0);
  const std::int32_t cb_h = std::max(sub(sub(used_block_, sizes_.border[0]), sizes_.border[2]), 0);
  // A box of the other orientation is asked in its own axes: its inline
  // axis runs along this box's block axis (insets and margins 0 and 2).
  const bool across = orthogonal(style);
  const std::int32_t own_inline = across ? cb_h : cb_w;
  const std::int32_t own_block = across ? cb_w : cb_h;
  Space space = positioned_space(own_inline, own_block, style, space_.measure_key);
  // The margins and insets are resolved once for each box and kept while its questions are
  // answered. The space and sizes around them are computed anew on each call.
  if (!positioned_record_) {
    PositionedRecord r;
    auto margin = resolve_edges(style.margin, own_inline, context.store);
    if (!margin.ok()) return SolverAnswer::refused(LayoutRefusal::invalid_length(margin.error()));
    r.margin = *margin;
    for (std::size_t i = 0; i < 4; ++i) {
      // An auto inset stays empty, and the tests below read an empty inset as not set. Insets 0
      // and 2 are measured against the height, 1 and 3 against the width.
      if (style.inset[i].tag == StyleLength::Tag::Auto) continue;
      const LengthResolution v =
          context.store.resolve_length(style.inset[i], i % 2 == 0 ? cb_h : cb_w);
      if (v.kind == LengthResolution::Kind::Invalid)
        return SolverAnswer::refused(LayoutRefusal::invalid_length(v.reason));
      if (v.kind == LengthResolution::Kind::Value) r.insets[i] = v.value;
    }
    positioned_record_ = r;
  }
  PositionedRecord& r = *positioned_record_;
  // These are the sides along the box's own inline axis, named in this box's coordinates.
  const std::size_t start_side = across ? 0 : 3;
  const std::size_t end_side = across ? 2 : 1;
  const std::int32_t margins = add(r.margin[start_side], r.margin[end_side]);
  // Without either inset the box has the room from its static position to
  // the containing block's end (its start on a right-to-left axis).
  const bool rtl = (style_->direction & 1) != 0;
  // A box handed up with its static area aligns in it (horizontal
  // containing blocks only: the area is physical).
  const bool in_area = p.has_static_area() && !vertical_;
  const StaticAxis static_x{sizes_.border[3], cb_w, p.static_x, p.static_width, p.kind_x, rtl};
  const StaticAxis static_y{sizes_.border[0], cb_h, p.static_y, p.static_height, p.kind_y, false};
  // The room between the insets, with a missing one counted as 0. If both are missing it is
  // replaced below by the room from the static position.
  std::int32_t room =
      sub(sub(own_inline, r.insets[start_side].value_or(0)), r.insets[end_side].value_or(0));
  if (!r.insets[start_side] && !r.insets[end_side]) {
    if (across)
      room =
          in_area ? static_region(static_y).second : sub(add(sizes_.border[0], cb_h), p.static_y);
    else if (in_area)
      room = static_region(static_x).second;
    else
      room = rtl ? sub(p.static_x, sizes_.border[3]) : sub(add(sizes_.border[3], cb_w), p.static_x);
  }
  const std::int32_t available = std::max(sub(room, margins), 0);
  // This is the style in the box's own axes, which size resolution needs, while `style` stays in
  // the axes of this box.
  const LayoutStyle own =
      across ? logical_style(context.tree.node_style(p.node), style.writing_mode) : style;
  const AlignmentPair inline_pair =
      across ? block_alignment_pair(style) : style.inline_self_alignment;
  const AlignmentPair block_pair =
      across ? style.inline_self_alignment : block_alignment_pair(style);
  auto sizes = resolve_box_sizes(own, space, context.store);
  if (!sizes.ok()) return SolverAnswer::refused(LayoutRefusal::invalid_length(sizes.error()));
  // Phase 0 settles the inline size or asks for the content sizes, phase 1 shrinks the box to fit,
  // phase 2 asks for the layout and phase 3 places it.
  switch (r.phase) {
    case 0:
      if (sizes->inline_size) {
        r.width = *sizes->inline_size;
      } else if (r.insets[start_side] && r.insets[end_side] && !has_inline_keyword(own) &&
                 stretches(inline_pair)) {
        r.width =
            clamp_to(available, sizes->min_inline, std::max(sizes->max_inline, sizes->min_inline));
      } else {
        r.phase = 1;
        return SolverAnswer::ask(intrinsic_question(p.node, own, space));
      }
      r.phase = 2;
      return std::nullopt;
    case 1: {
      // The box is vertical in its own right exactly when one of the two holds: this box is
      // vertical, or the child runs across it.
      const auto [min, max] = answered_sizes(context, vertical_ != across);
      // Shrink-to-fit: content sizes of 50 and 300 give 200 with 200 available and 50 with 30
      // available. The limits of the style are applied last.
      r.width = clamp_to(std::max(min, std::min(available, max)), sizes->min_inline,
                         std::max(sizes->max_inline, sizes->min_inline));
      r.phase = 2;
      return std::nullopt;
    }
    case 2: {
      space.fixed_inline = {r.width, 1};
      const std::size_t before = across ? 3 : 0;
      const std::size_t after = across ? 1 : 2;
      // An auto block size between two insets is stretched in the same way as the width, and the
      // result is fixed so that the box does not fall back to its content's height.
      if (!sizes->block_size && r.insets[before] && r.insets[after] && stretches(block_pair)) {
        const std::int32_t h = std::max(
            sub(sub(sub(sub(own_block, *r.insets[before]), *r.insets[after]), r.margin[before]),
                r.margin[after]),
            0);
        space.fixed_block = {clamp_to(h, sizes->min_block, sizes->max_block), 1};
      }
      r.phase = 3;
      SolverQuestion q = child_question(p.node, style, space);
      // The layout asked for is a full one even while this box answers a provisional question.
      q.kind = QuestionKind::Layout;
      return SolverAnswer::ask(std::move(q));
    }
    case 3: {
      const AnswerSlot& a = completed_answer(context, true);
      const std::shared_ptr<const Fragment> f = context.store.fragment_read(a.fragment());
      const bool same_direction = (style.direction & 1) == (style_->direction & 1);
      std::int32_t x =
          positioned_offset({sizes_.border[3], cb_w, r.insets[3], r.insets[1], r.margin[3],
                             r.margin[1], style.margin[3].tag == StyleLength::Tag::Auto,
                             style.margin[1].tag == StyleLength::Tag::Auto, rtl, p.static_x,
                             self_alignment(style.inline_self_alignment, same_direction, rtl)},
                            inline_of(*f));
      // The fragment is physical: both offsets along this box's axes.
      std::int32_t y =
          positioned_offset({sizes_.border[0], cb_h, r.insets[0], r.insets[2], r.margin[0],
                             r.margin[2], style.margin[0].tag == StyleLength::Tag::Auto,
                             style.margin[2].tag == StyleLength::Tag::Auto, false, p.static_y,
                             self_alignment(block_alignment_pair(style), true, false)},
                            block_of(*f));
      // The static area applies to an axis when both of its insets are missing; the other axis
      // keeps the offset found above.
      if (in_area && !r.insets[1] && !r.insets[3])
        x = static_area_offset(static_x, f->width, r.margin[3], r.margin[1]);
      if (in_area && !r.insets[0] && !r.insets[2])
        y = static_area_offset(static_y, f->height, r.margin[0], r.margin[2]);
      place(style, x, y, *f, a.fragment(), r.margin, true, true);
      // Boxes inside this one are sorted as in finish(): those contained here join the list being
      // worked through, the others travel on. `p` refers into positioned_ and may be invalid once
      // the list grows, so nothing reads it from here on.
      for (const PendingPositioned& inner : f->positioned) {
        const PendingPositioned moved = moved_by(inner, x, y);
        (contains_positioned(inner.position) ? positioned_ : travelling_).push_back(moved);
      }
      positioned_record_.reset();
      // The record is dropped before the cursor moves, so the next box resolves its own margins
      // and insets.
      ++positioned_cursor_;
      return std::nullopt;
    }
    default:
      break;
  }
  support::fatal("known positioned box phase");
}

// A vertical box was laid out with x as the inline and y as the block
// coordinate; its fragment and placements are physical. In modes 1 and 3
// the block axis runs from the right edge.
void BlockSolver::to_physical(Fragment& f) {
  // On entry the fragment's width still holds the inline size and its height the block size. Both
  // are saved first because the mirrored coordinates need them after the exchange.
  const bool right_to_left = writing_mode_ == 1 || writing_mode_ == 3;
  const std::int32_t inline_size = f.width;
  const std::int32_t block_size = f.height;
  // Mirrors a block position when the axis runs from the right: in a block size of 200, a part at
  // 30 that is 50 long starts at x = 120.
  auto block_x = [&](std::int32_t block, std::int32_t extent) {
    return right_to_left ? sub(sub(block_size, block), extent) : block;
  };
  f.width = block_size;
  f.height = inline_size;
  const Edges padding =
      physical_edges({f.padding[0], f.padding[1], f.padding[2], f.padding[3]}, writing_mode_);
  const Edges border =
      physical_edges({f.border[0], f.border[1], f.border[2], f.border[3]}, writing_mode_);
  for (std::size_t i = 0; i < 4; ++i) {
    f.padding[i] = padding[i];
    f.border[i] = border[i];
  }
  const LayoutRect o = f.overflow;
  f.overflow = {block_x(o.y, o.height), o.x, o.height, o.width};
  // The entries hold no extent of their own, so the mirrored position uses the height that place()
  // stored at the same index.
  for (std::size_t i = 0; i < placements_.size(); ++i) {
    ChildEntry& e = placements_[i];
    e = {block_x(e.y, placement_heights_[i]), e.x, e.fragment};
  }
}

namespace {

// A scroll container's tracked overflow, physical; `empty` when nothing was
// placed.
struct ScrollOverflow {
  bool empty = true;
  std::int64_t min_x = 0;
  std::int64_t min_y = 0;
  std::int64_t max_x = 0;
  std::int64_t max_y = 0;
};

// The scroll range of a scroll container of the given border-box size:
// the scrollport is the border box less borders and gutters; the content
// reaches from its start to the farther of its end and the overflow's end
// (on a reversed axis from the nearer start to its end).
// The borders are the style's own, without the gutters the fragment's
// border widths include.
ScrollArea scroll_extent_of(const ScrollOverflow& overflow, const Fragment& f,
                            const LayoutStyle& style, bool reversed_x, bool reversed_y) {
  // A negative gutter counts as none.
  const auto gutter = [&](std::size_t side) { return std::max(style.scrollbar_gutters[side], 0); };
  const auto& border = style.border_widths;
  ScrollArea area;
  LayoutRect& port = area.scrollport;
  // The start is limited by the opposite border, so that a gutter wider than a small box does not
  // put the scrollport outside it. A width of 100 with borders of 1 and a left gutter of 15 starts
  // at 16.
  port.x = clamp_to(sub(f.width, border[1]), border[3], add(border[3], gutter(3)));
  port.y = clamp_to(sub(f.height, border[2]), border[0], add(border[0], gutter(0)));
  port.width = std::max(sub(sub(sub(sub(f.width, border[3]), gutter(3)), border[1]), gutter(1)), 0);
  port.height =
      std::max(sub(sub(sub(sub(f.height, border[0]), gutter(0)), border[2]), gutter(2)), 0);
  area.width = port.width;
  area.height = port.height;
  // Without content the range is the scrollport itself, which was filled in just above.
  if (overflow.empty) return area;
  // One axis: the content's start relative to the port's, and its extent.
  const auto axis = [](std::int64_t lo, std::int64_t hi, std::int32_t origin, std::int32_t size,
                       bool reversed) -> std::pair<std::int32_t, std::int32_t> {
    if (reversed) {
      // A reversed axis scrolls towards lower coordinates. Content from -40 in a port of 100 at 0
      // gives a start of -40 and an extent of 140.
      const std::int32_t start = clamp64(std::min<std::int64_t>(0, lo - origin));
      return {start, sub(size, start)};
    }
    // Overflow before the start cannot be scrolled to and is left out. Content that ends at 250,
    // in a port of 100 that starts at 10, gives an extent of 240.
    return {0, clamp64(std::max<std::int64_t>(size, hi - origin))};
  };
  const auto [x, width] = axis(overflow.min_x, overflow.max_x, port.x, port.width, reversed_x);
  const auto [y, height] = axis(overflow.min_y, overflow.max_y, port.y, port.height, reversed_y);
  if (width <= 0 || height <= 0) return area;
  area.x = x;
  area.y = y;
  area.width = width;
  area.height = height;
  return area;
}

}  // namespace

// The tracked overflow turned physical like the fragment, then the range.
ScrollArea BlockSolver::scroll_area_of(SolverContext& context, const Fragment& f,
                                       std::int32_t logical_block) const {
  // A lower bound above the upper one means that nothing has extended the bounds yet.
  ScrollOverflow o{scroll_bounds_.min_x > scroll_bounds_.max_x, scroll_bounds_.min_x,
                   scroll_bounds_.min_y, scroll_bounds_.max_x, scroll_bounds_.max_y};
  const bool rtl = (style_->direction & 1) != 0;
  bool reversed_x = rtl;
  bool reversed_y = false;
  if (vertical_) {
    const bool block_from_right = writing_mode_ == 1 || writing_mode_ == 3;
    ScrollOverflow p = o;
    // In a mirrored axis the upper bound becomes the lower one: with a block size of 200, content
    // from 0 to 150 lies between 50 and 200.
    p.min_x = block_from_right ? logical_block - o.max_y : o.min_y;
    p.max_x = block_from_right ? logical_block - o.min_y : o.max_y;
    p.min_y = o.min_x;
    p.max_y = o.max_x;
    o = p;
    // The block axis is now x and follows the writing mode, while the text direction decides about
    // y.
    reversed_x = block_from_right;
    reversed_y = rtl;
  }
  return scroll_extent_of(o, f, context.tree.node_style(node_), reversed_x, reversed_y);
}

SolverAnswer BlockSolver::commit(SolverContext& context) {
  // The candidates were collected for the content alone, so the edges are added before the limits
  // are applied. A definite inline size replaces both results.
  if (kind_ == QuestionKind::Intrinsic) {
    std::int32_t min = add(min_candidate_, sizes_.inline_edges);
    std::int32_t max = add(max_candidate_, sizes_.inline_edges);
    const std::int32_t hi = std::max(sizes_.max_inline, sizes_.min_inline);
    min = clamp_to(min, sizes_.min_inline, hi);
    max = clamp_to(max, sizes_.min_inline, hi);
    if (sizes_.inline_size) min = max = *sizes_.inline_size;
    return SolverAnswer::done_intrinsic(min, max);
  }
  Fragment f;
  f.node = node_;
  if (context.inline_item) f.external_item = context.inline_item;
  if (!display_none_) {
    // The inline size can still be unknown here; the widest child and the edges then decide,
    // within the style's limits.
    f.width = sizes_.inline_size.value_or(clamp_to(add(largest_inline_, sizes_.inline_edges),
                                                   sizes_.min_inline,
                                                   std::max(sizes_.max_inline, sizes_.min_inline)));
    f.height = used_block_;
    for (std::size_t i = 0; i < 4; ++i) {
      f.padding[i] = sizes_.padding[i];
      f.border[i] = sizes_.border[i];
    }
  }
  // These boxes have their containing block further up. The parent picks them up in
  // import_positioned() or, for a positioned box, at the end of positioned_step().
  f.positioned = std::move(travelling_);
  if (!independent_ && !display_none_ && !floats_.empty())
    f.exclusions = context.store.intern_exclusions(floats_);
  f.first_baseline = first_baseline_;
  f.last_baseline = last_baseline_;
  // The margins left open at the end, the start margin and the collapse flag are what the parent
  // needs to go on with its own flow.
  f.solver_values[0] = end_positive_;
  f.solver_values[1] = end_negative_;
  f.solver_values[2] = start_sum_;
  f.solver_byte = collapses_through_ ? 1 : 0;
  if (!display_none_) f.flow_flag = reuse_class_of(sizes_, used_block_, child_class_two_);
  // Overflow: the box and every non-empty child box it placed.
  f.overflow = overflow_with_box(bounds_, f.width, f.height);
  // The block size is saved before to_physical() exchanges the two sides, because scroll_area_of()
  // mirrors the logical bounds with it.
  const std::int32_t logical_block = f.height;
  if (vertical_ && !display_none_) to_physical(f);
  // This comes after the conversion, since the scroll area is computed from the fragment's
  // physical width and height.
  if (style_ && !display_none_ && is_scroll_container(*style_))
    f.scroll_area = std::make_unique<ScrollArea>(scroll_area_of(context, f, logical_block));
  // The placements go in last, when their coordinates are physical, and the list is emptied once
  // the fragment has been committed with them.
  const FragmentId id = context.store.commit_fragment(
      space_, context.tree.node_subtree_summary(node_), std::move(f), placements_);
  placements_.clear();
  return SolverAnswer::done_fragment(id);
}

}  // namespace telso::block
