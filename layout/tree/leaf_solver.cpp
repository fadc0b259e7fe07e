/*
 * Sizes a node that has neither children nor text of its own, from its style, the offered space
 * and a measurement of its content. Inside the solver, sizes are content-box sizes on an inline
 * and a block axis; edges come off incoming sizes and go back on just before answering. A step
 * resolves edges and limits, measures through a per-node cache, applies an aspect ratio and
 * content keywords, then answers either a min/max inline pair or a committed fragment. Later
 * stages read the axes, ratio and measurement that earlier ones left, so the order matters. Apart
 * from that, a precheck can turn a definite available inline size into a fixed one.
 */
#include "layout/tree/leaf_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "layout/api/leaf_answer.h"
#include "layout/api/ratio_scale.h"
#include "layout/tree/box_geometry.h"
#include "layout/tree/length.h"
#include "support/check.h"

namespace telso {

namespace {

// Serves both as the saturation ceiling and as the value of an axis without an upper limit.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Sums are formed in 64 bits and pinned here, so 2147483647 + 1 stays 2147483647 instead of
// wrapping to a negative size.
std::int32_t sat(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), kMax));
}
std::int32_t add(std::int32_t a, std::int32_t b) {
  return sat(std::int64_t{a} + b);
}
std::int32_t floor0(std::int32_t v) {
  return std::max(v, 0);
}

// One axis of the leaf while it is being sized. An empty `fixed` means the size is still open and
// has to come from a measurement or from the ratio.
struct Axis {
  std::optional<std::int32_t> fixed;  // content-box size
  std::int32_t min = 0;
  std::int32_t max = kMax;
  // Both sides' padding and border, plus the gutters of a scroll container. `gutters` is therefore
  // a part of `edges`, and subtracting both would count it twice.
  std::int32_t edges = 0;
  std::int32_t gutters = 0;
  // The minimum wins when the limits cross: with min 50 and max 30, a value of 40 becomes 30 and
  // then 50. The keyword step relies on this, as it can leave max below min.
  std::int32_t clamp(std::int32_t v) const { return std::max(min, std::min(v, max)); }
};

// A size of the style as a content-box size; none for auto and keywords.
struct Resolved {
  // At most one of the two is set. Both empty means that the length gives no size here, which
  // callers treat as no preference or no limit.
  std::optional<std::int32_t> value;
  std::optional<LengthFailure> invalid;
};
// A scroll container's gutters sit inside its content box.
// "stretch" fills `room` (the definite available size less the margins),
// never below the edges; without room it is indefinite.
Resolved content_size(const StyleLength& length, std::optional<std::int32_t> basis,
                      const LayoutStyle& style, std::int32_t edges, std::int32_t gutters,
                      std::optional<std::int32_t> room, const CalcTable& calc) {
  // Stretch without room and the min, max and fit-content keywords fall through to an empty
  // result; for content kind 3 the latter three are applied after the measurement. The content
  // keyword is refused outright.
  if (length.tag == StyleLength::Tag::Auto || length.tag == StyleLength::Tag::Keyword) {
    if (length.tag == StyleLength::Tag::Keyword && length.keyword == SizeKeyword::Content)
      return {std::nullopt, LengthFailure::NeedsIntrinsicSize};
    // With room 300 and edges 20 the content gets 280; with room 10 and edges 20 the maximum picks
    // 20 and the content gets 0.
    if (length.tag == StyleLength::Tag::Keyword && length.keyword == SizeKeyword::Stretch && room)
      return {floor0(std::max(*room, edges) - edges), std::nullopt};
    return {};
  }
  // A missing basis is passed on as a flag with 0 beside it, so that a length depending on it is
  // not resolved against a real zero.
  const LengthResolution r = resolve_length(length, basis.has_value(), basis.value_or(0), calc);
  if (r.kind == LengthResolution::Kind::Invalid) return {std::nullopt, r.reason};
  if (r.kind != LengthResolution::Kind::Value) return {};
  // For a length of 200 with edges of 30, of which 10 are gutters, box_sizing 1 gives 170 (the
  // length covers the edges) and other values give 190 (it covers the gutters only).
  return {style.box_sizing == 1 ? floor0(r.value - edges) : floor0(r.value - gutters),
          std::nullopt};
}

}  // namespace

// Finds the node's entry or creates a default one. The second lookup returns the stored entry
// rather than the temporary just written, so callers can fill it in place.
LeafMeasureEntry& LeafMeasureCache::entry(NodeKey node) {
  if (LeafMeasureEntry* e = find(node)) return *e;
  map_.write(node_map_key(node), LeafMeasureEntry{});
  return *find(node);
}

// Fixes the inline size to the available one for leaves that would fill it anyway, by writing into
// `space`. An empty result means only that there is no refusal: it is returned both when the space
// was changed and when it was left alone.
std::optional<LayoutRefusal> leaf_precheck(TreeView& tree, NodeKey node, Space& space) {
  // An inline size that is already fixed must not be overwritten, and only a definite available
  // size can stand in for one.
  if (space.inline_available.kind != SpaceAvailable::Kind::Definite || space.fixed_inline.present())
    return std::nullopt;
  if (!tree.node_has_measurer(node)) return std::nullopt;
  const LayoutStyle& style = tree.node_style(node);
  const bool cell = style.content_kind == 1;
  const bool text = style.content_kind == 2 && style.flag_b == 0 && !space.ignore_preferred_inline;
  if (!cell && !text) return std::nullopt;
  // A cell whose preferred inline size is ignored skips the width test, since its width has no
  // say. Text with that flag was already turned away above.
  if (!(cell && space.ignore_preferred_inline)) {
    const StyleLength& width = style.width;
    if (width.tag != StyleLength::Tag::Auto && width.tag != StyleLength::Tag::Keyword) {
      const LengthResolution r = resolve_length(width, space.inline_basis.has_value(),
                                                space.inline_basis.value_or(0), tree.calc_table());
      if (r.kind == LengthResolution::Kind::Invalid) return LayoutRefusal::invalid_length(r.reason);
      // A width that resolves decides the size by itself. One that is merely indefinite goes on
      // and is treated like auto.
      if (r.kind == LengthResolution::Kind::Value) return std::nullopt;
    }
  }
  const std::optional<NodeKey> parent = tree.node_parent(node);
  const bool block_parent =
      !parent || tree.node_style(*parent).display == 2 || tree.node_style(*parent).display == 4;
  // A leaf with a ratio or out of flow gets its inline size by other rules in the solver, so it
  // must not be fixed here. A node without a parent counts as having a block parent.
  if (!style.has_aspect_ratio && style.position_type != 2 && style.position_type != 3 &&
      block_parent)
    space.fixed_inline = {space.inline_available.value, 1};
  return std::nullopt;
}

// Does the whole layout in one call and keeps no progress between calls. Pending is answered only
// before any work, so asking again simply starts from the top.
SolverAnswer LeafSolver::step(SolverContext& context, StepBudget& budget) {
  if (budget.exhausted()) return SolverAnswer::pending();
  // One charge covers the step, even though it may measure the leaf up to three times.
  budget.charge();
  TreeView& tree = context.tree;
  const NodeKey node = question_.node;
  const TreeView::NodeViewRecord view = tree.node_view(node);
  if (!view.children.empty() || view.has_text)
    return SolverAnswer::refused(LayoutRefusal::leaf_failure(LeafFailure::HasChildren));
  const LayoutStyle& style = *view.style;
  // The leaf's class may require another solver for this direction and writing mode; the refusal
  // then carries that solver's name.
  if (style.content_kind == 2 || style.content_kind == 4) {
    if (const auto& leaf_class = tree.node_leaf(node).leaf_class) {
      if (auto name = leaf_class->required_solver(style.direction, style.writing_mode, 1))
        return SolverAnswer::refused(LayoutRefusal::unlinked_solver(*name));
    }
  }
  const std::shared_ptr<MeasuredLeaf> measurer = tree.ask_measurer(node);
  // Content kind 1 is measured from its style and em size below, so it alone can do without a
  // measurer.
  if (!measurer && style.content_kind != 1)
    return SolverAnswer::refused(LayoutRefusal::leaf_failure(LeafFailure::Unavailable));
  const CalcTable& calc = tree.calc_table();
  const Space space = question_.solver_space();
  const bool intrinsic = question_.kind == QuestionKind::Intrinsic;

  // All four sides resolve against the inline basis, the vertical ones included. The margins
  // further down do the same.
  const FourSides padding = resolve_padding_lengths(style.padding, space.inline_basis.has_value(),
                                                    space.inline_basis.value_or(0), calc);
  if (padding.invalid)
    return SolverAnswer::refused(LayoutRefusal::invalid_length(*padding.invalid));
  // Starts as a copy of the padding and then takes in borders and gutters; `padding.sides` stays
  // untouched because the fragment records it separately.
  std::array<std::int32_t, 4> edges = padding.sides;
  for (std::size_t i = 0; i < 4; ++i) {
    edges[i] = add(edges[i], style.border_widths[i]);
    if (is_scroll_container(style)) edges[i] = add(edges[i], style.scrollbar_gutters[i]);
  }
  Axis inl, blk;
  // Sides are physical (top, right, bottom, left); a vertical writing mode
  // runs the inline axis from top to bottom.
  const bool vertical_mode = style.writing_mode != 0;
  inl.edges = vertical_mode ? add(edges[0], edges[2]) : add(edges[1], edges[3]);
  blk.edges = vertical_mode ? add(edges[1], edges[3]) : add(edges[0], edges[2]);
  if (is_scroll_container(style)) {
    const std::int32_t across = add(style.scrollbar_gutters[1], style.scrollbar_gutters[3]);
    const std::int32_t down = add(style.scrollbar_gutters[0], style.scrollbar_gutters[2]);
    inl.gutters = vertical_mode ? down : across;
    blk.gutters = vertical_mode ? across : down;
  }
  // The margins only reduce the room that a stretch size fills; they are not part of the leaf's
  // own box.
  const FourSides margins = resolve_edge_lengths(style.margin, space.inline_basis.has_value(),
                                                 space.inline_basis.value_or(0), calc);
  if (margins.invalid)
    return SolverAnswer::refused(LayoutRefusal::invalid_length(*margins.invalid));
  auto room_of = [&](const SpaceAvailable& available,
                     std::int32_t margin_sum) -> std::optional<std::int32_t> {
    // Min-content and max-content space gives no room, which leaves a stretch size indefinite.
    if (available.kind != SpaceAvailable::Kind::Definite) return std::nullopt;
    return sat(std::int64_t{available.value} - margin_sum);
  };
  const std::int32_t across = add(margins.sides[1], margins.sides[3]);
  const std::int32_t down = add(margins.sides[0], margins.sides[2]);
  const std::optional<std::int32_t> inline_room =
      room_of(space.inline_available, vertical_mode ? down : across);
  const std::optional<std::int32_t> block_room =
      room_of(space.block_available, vertical_mode ? across : down);
  // Fills one axis from its preferred size, its limits and the size the space forces on it. An
  // invalid length refuses the leaf even where the ignore flags would have dropped its value,
  // because the three are resolved before the flags are looked at.
  auto resolve_axis = [&](Axis& axis, const StyleLength& pref, const StyleLength& min,
                          const StyleLength& max, std::optional<std::int32_t> basis,
                          const SpaceFixed& fixed, bool ignore_preferred, bool ignore_limits,
                          std::optional<std::int32_t> room) -> std::optional<LengthFailure> {
    const Resolved p = content_size(pref, basis, style, axis.edges, axis.gutters, room, calc);
    const Resolved lo = content_size(min, basis, style, axis.edges, axis.gutters, room, calc);
    const Resolved hi = content_size(max, basis, style, axis.edges, axis.gutters, room, calc);
    for (const Resolved* r : {&p, &lo, &hi})
      if (r->invalid) return r->invalid;
    // The maximum is raised to the minimum when they cross: min 100 with max 60 leaves both at
    // 100.
    axis.min = ignore_limits ? 0 : lo.value.value_or(0);
    axis.max = ignore_limits ? kMax : std::max(hi.value.value_or(kMax), axis.min);
    // A size from the space beats the preferred one. It is a border-box size, so the edges come
    // off here, whereas `p.value` is already a content size. Both still obey the limits.
    if (fixed.present()) {
      axis.fixed = axis.clamp(floor0(fixed.value - axis.edges));
    } else if (p.value && !ignore_preferred) {
      axis.fixed = axis.clamp(*p.value);
    }
    return std::nullopt;
  };
  // A size question asks for the inline range, so a forced inline size is dropped for it. The
  // forced block size below is kept, since a ratio can turn it into an inline size.
  if (auto bad =
          resolve_axis(inl, style.width, style.min_width, style.max_width, space.inline_basis,
                       intrinsic ? SpaceFixed{} : space.fixed_inline, space.ignore_preferred_inline,
                       space.ignore_inline_limits, inline_room)) {
    return SolverAnswer::refused(LayoutRefusal::invalid_length(*bad));
  }
  if (auto bad = resolve_axis(blk, style.height, style.min_height, style.max_height,
                              space.block_basis, space.fixed_block, space.ignore_preferred_block,
                              space.ignore_block_limits, block_room)) {
    return SolverAnswer::refused(LayoutRefusal::invalid_length(*bad));
  }

  // An out-of-flow leaf held by both inline insets fills the space between.
  {
    const StyleLength& start = vertical_mode ? style.inset[0] : style.inset[3];
    const StyleLength& end = vertical_mode ? style.inset[2] : style.inset[1];
    // This has to follow the axis resolution, as it needs the limits and must know that nothing
    // else fixed the inline size. With a fixed block size and a ratio the leaf is left out: its
    // inline size then comes from the ratio.
    if ((style.position_type == 2 || style.position_type == 3) && style.content_kind != 3 &&
        start.tag != StyleLength::Tag::Auto && end.tag != StyleLength::Tag::Auto && !inl.fixed &&
        space.inline_available.kind == SpaceAvailable::Kind::Definite && !intrinsic &&
        !(blk.fixed && style.has_aspect_ratio)) {
      inl.fixed = inl.clamp(floor0(space.inline_available.value - inl.edges));
    }
  }
  // A fixed-size cell is w x h em, the em being the leaf record's font size.
  std::optional<LengthFailure> cell_invalid;
  // Sizes are in 64ths of a unit: a detail of 1.5 at an em of 16 gives 1.5 * 16 * 64 = 1536.
  auto cell_measure = [&](const LeafConstraint& c) -> std::optional<LeafMeasure> {
    const double em = tree.node_leaf(node).em_size;
    const double w = style.content_detail * em * 64.0;
    const double h = style.content_extra * em * 64.0;
    // The reason is kept outside the lambda so that refusal_of_failed can report a length failure
    // instead of an invalid reply.
    if (std::isnan(w) || std::isnan(h)) {
      cell_invalid = LengthFailure::NanInput;
      return std::nullopt;
    }
    LeafMeasure m;
    // Truncated and clamped while still a double, because converting an out-of-range double to an
    // integer is undefined.
    const std::int32_t natural_inline =
        sat(static_cast<std::int64_t>(std::clamp(std::trunc(w), -2147483648.0, 2147483647.0)));
    const std::int32_t natural_block =
        sat(static_cast<std::int64_t>(std::clamp(std::trunc(h), -2147483648.0, 2147483647.0)));
    // Constraints replace the reported size only; the min and max extents stay natural, so later
    // steps can still read them.
    m.inline_size = c.inline_definite ? c.inline_size : natural_inline;
    m.block_size = c.block_definite ? c.block_size : natural_block;
    m.min_content = m.max_content = natural_inline;
    m.block_at_min = m.block_at_max = natural_block;
    m.natural = true;
    return m;
  };
  // The node's changed turn dates a cached measurement: once the node has a newer turn, the entry
  // no longer matches and is reset.
  const std::uint64_t stamp = tree.node_changed_turn(node);
  const bool cacheable =
      cache_ != nullptr && style.content_kind != 1 && measurer && measurer->measure_class() != 0;
  std::optional<LeafMeasure> failed;
  // Measures under a constraint, from the cache if it can. An empty result is a failure whose
  // cause refusal_of_failed works out, so each caller has to test for it before reading `m`.
  auto measure = [&](LeafConstraint c) -> std::optional<LeafMeasure> {
    LeafMeasureEntry* entry = cacheable ? &cache_->entry(node) : nullptr;
    // The entry is reset as a whole, so its two stored measurements belong to the same turn and
    // measure key.
    if (entry &&
        (!entry->valid || entry->stamp != stamp || entry->measure_key != space.measure_key)) {
      *entry = LeafMeasureEntry{true, stamp, space.measure_key, std::nullopt, std::nullopt};
    }
    if (entry) {
      const auto& u = entry->unconstrained;
      const auto& f = entry->fixed_inline;
      const std::optional<std::int32_t> block_c =
          c.block_definite ? std::optional<std::int32_t>(c.block_size) : std::nullopt;
      // Tells whether a stored answer holds under the present block constraint. A baseline at or
      // past the constraint it was measured under may have been limited by it. With a stored
      // constraint of 100, a baseline of 80 can be reused for any block size, while a baseline of
      // 100 cannot be reused for 150.
      auto reuse_block = [&](const std::optional<std::int32_t>& stored,
                             const std::optional<std::int32_t>& baseline) {
        return !stored || stored == block_c || !baseline || *baseline < *stored;
      };
      // Rebuilds a full answer from the stored fields. A block constraint changes the size and
      // caps the baseline, but the content's own block extent is kept: content 80 high under a
      // constraint of 60 reports size 60 and extents of 80.
      auto answer = [&](std::int32_t i, std::int32_t block, std::optional<std::int32_t> baseline,
                        std::int32_t lo, std::int32_t hi) {
        LeafMeasure m;
        m.inline_size = i;
        m.block_size = c.block_definite ? c.block_size : block;
        if (baseline) m.baseline = std::min(m.block_size, *baseline);
        m.min_content = lo;
        m.max_content = hi;
        m.block_at_min = m.block_at_max = block;
        m.natural = true;
        return m;
      };
      if (c.inline_definite && f && f->inline_constraint == c.inline_size &&
          reuse_block(f->block_constraint, f->baseline)) {
        return answer(c.inline_size, f->block_size, f->baseline, c.inline_size, c.inline_size);
      }
      // Content that fits at its max-content size does not change with more space: measured at 200
      // unconstrained, it has the same block size at 300. Narrower constraints need a measurement
      // of their own.
      if (c.inline_definite && u && c.inline_size >= u->max_content &&
          reuse_block(u->block_constraint, u->baseline)) {
        return answer(c.inline_size, u->block_size, u->baseline, c.inline_size, c.inline_size);
      }
      if (!c.inline_definite && u && reuse_block(u->block_constraint, u->baseline)) {
        return answer(u->max_content, u->block_size, u->baseline, u->min_content, u->max_content);
      }
    }
    if (style.content_kind == 1) return cell_measure(c);
    const LeafMeasure raw = measurer->measure(c);
    // Kept for refusal_of_failed, which passes on the measurer's own failure code.
    if (raw.kind == LeafMeasure::Kind::Failure) {
      failed = raw;
      return std::nullopt;
    }
    // A measurer has to answer exactly the sizes it was constrained to. Otherwise the result is
    // empty with no recorded failure, which ends as an invalid reply.
    const bool fixed_ok = (!c.inline_definite || raw.inline_size == c.inline_size) &&
                          (!c.block_definite || raw.block_size == c.block_size);
    std::optional<LeafMeasure> m = fixed_ok ? normalize_leaf_answer(raw, c) : std::nullopt;
    if (!m) return std::nullopt;
    // Only answers that the few stored fields can rebuild are kept: plain, natural and with a
    // single block extent. One with a ratio or with two extents would come back changed.
    if (entry && m->kind == LeafMeasure::Kind::Plain && m->natural &&
        m->block_at_min == m->block_at_max) {
      const std::optional<std::int32_t> block_c =
          c.block_definite ? std::optional<std::int32_t>(c.block_size) : std::nullopt;
      if (c.inline_definite) {
        // Only the latest fixed inline size is remembered, so measuring at another one replaces
        // it.
        entry->fixed_inline =
            LeafMeasureEntry::FixedInline{c.inline_size, m->block_at_min, m->baseline, block_c};
      } else if (m->inline_size == m->max_content && (!block_c || !entry->unconstrained)) {
        // The rebuilt answer uses max_content as its inline size, hence the equality test. An
        // answer under a block constraint fills an empty place but does not displace a stored one.
        entry->unconstrained = LeafMeasureEntry::Unconstrained{
            m->min_content, m->max_content, m->block_at_min, m->baseline, block_c};
      }
    }
    return m;
  };
  // Turns an empty measurement into a refusal, the specific causes first; with neither recorded,
  // the reply itself was unusable.
  auto refusal_of_failed = [&]() {
    if (cell_invalid) return SolverAnswer::refused(LayoutRefusal::invalid_length(*cell_invalid));
    if (failed)
      return SolverAnswer::refused(
          LayoutRefusal::leaf_failure(static_cast<LeafFailure>(failed->failure)));
    return SolverAnswer::refused(LayoutRefusal::leaf_failure(LeafFailure::InvalidReply));
  };

  LeafConstraint c;
  // An axis that is not fixed is left unconstrained in this first measurement; its limits are
  // applied to the answer afterwards.
  if (inl.fixed) c = {true, *inl.fixed, false, 0};
  if (blk.fixed) {
    c.block_definite = true;
    c.block_size = *blk.fixed;
  }
  std::optional<LeafMeasure> m = measure(c);
  if (!m) return refusal_of_failed();

  // The aspect ratio: the style's, or the measured natural one, exact as
  // an integer pair when it is the answered pair.
  struct Ratio {
    enum class Kind { None, Style, Float, Pair } kind = Kind::None;
    float width = 0, height = 0;
    double value = 0;
    std::int32_t pair_inline = 0, pair_block = 0;
  } ratio;
  if (style.has_aspect_ratio) {
    const float w = style.aspect_numerator;
    const float h = style.aspect_denominator;
    if (std::isnan(w) || std::isnan(h))
      return SolverAnswer::refused(LayoutRefusal::invalid_length(LengthFailure::NanInput));
    if (std::isinf(w) || std::isinf(h))
      return SolverAnswer::refused(LayoutRefusal::invalid_length(LengthFailure::Saturated));
    // A zero or negative part leaves the ratio at None, so the leaf is sized as if the style had
    // no ratio.
    if (w > 0 && h > 0) ratio = {Ratio::Kind::Style, w, h, 0, 0, 0};
  }
  // The measured ratio fills in when the style gave none. For content kind 3 with a nonzero detail
  // it also replaces the style's.
  if (m->kind == LeafMeasure::Kind::NaturalRatio &&
      ((style.content_kind == 3 && style.content_detail != 0) || ratio.kind == Ratio::Kind::None)) {
    ratio = {Ratio::Kind::Float, 0, 0, m->ratio, 0, 0};
    // When the answered sizes reproduce the ratio exactly, as 300 by 150 does for 2.0, the
    // integers are used instead, so that no floating-point rounding can cost a unit on truncation.
    if (m->block_size >= 1 && m->inline_size >= 1 &&
        m->ratio == static_cast<double>(m->inline_size) / static_cast<double>(m->block_size)) {
      ratio.kind = Ratio::Kind::Pair;
      ratio.pair_inline = m->inline_size;
      ratio.pair_block = m->block_size;
    }
  }
  const bool vertical = style.writing_mode != 0;
  // The other axis' content size for a content size of one axis, through
  // the border boxes.
  auto transfer = [&](bool from_inline, std::int32_t size) -> std::int32_t {
    const Axis& from = from_inline ? inl : blk;
    const Axis& to = from_inline ? blk : inl;
    const std::int32_t d = add(size, from.edges);
    std::int64_t other = 0;
    switch (ratio.kind) {
      case Ratio::Kind::Pair: {
        const std::int64_t num = from_inline ? ratio.pair_block : ratio.pair_inline;
        const std::int64_t den = from_inline ? ratio.pair_inline : ratio.pair_block;
        other = den == 0 ? 0 : sat(static_cast<std::int64_t>(__int128(d) * num / den));
        break;
      }
      case Ratio::Kind::Float: {
        // The ratio is inline over block, so going from inline divides and going from block
        // multiplies. The result is truncated in 64ths.
        const double v = from_inline ? std::trunc(d / 64.0 / ratio.value * 64.0)
                                     : std::trunc(ratio.value * (d / 64.0) * 64.0);
        other = sat(static_cast<std::int64_t>(std::clamp(v, -2147483648.0, 2147483647.0)));
        break;
      }
      // The flag is true when `d` is a height: the inline size in vertical writing or the block
      // size in horizontal writing.
      case Ratio::Kind::Style:
        // Width over height; inline is the width in horizontal writing.
        other = scale_by_ratio(d, from_inline == vertical, ratio.width, ratio.height);
        break;
      case Ratio::Kind::None:
        support::fatal("internal error: entered unreachable code: a ratio was selected");
    }
    return floor0(sat(other - to.edges));
  };
  struct Sizes {
    std::int32_t inline_size, block_size;
  };
  // Completes a pair of content sizes through the ratio. A fixed axis is kept and gives the other
  // one; with neither fixed, the inline size leads and the block size follows from it.
  auto through_ratio = [&](std::int32_t in, std::int32_t bl) -> Sizes {
    if (inl.fixed && blk.fixed) return {*inl.fixed, *blk.fixed};
    if (inl.fixed) return {*inl.fixed, blk.clamp(transfer(true, *inl.fixed))};
    if (blk.fixed) return {inl.clamp(transfer(false, *blk.fixed)), *blk.fixed};
    // The block border box cannot be smaller than its edges, so the inline size starts no lower
    // than what those edges alone transfer to.
    if (!m->natural) in = std::max(in, transfer(false, 0));
    in = inl.clamp(in);
    bl = transfer(true, in);
    const std::int32_t clamped = blk.clamp(bl);
    // A block limit feeds back into the inline size: at 2 to 1 without edges, 400 gives 200, a
    // block maximum of 100 cuts that, and the inline size becomes 200. The inline limits are
    // applied last and may leave the pair off the ratio.
    if (clamped != bl || (style.content_kind == 3 && (m->natural || intrinsic))) {
      bl = clamped;
      in = inl.clamp(transfer(false, clamped));
    }
    return {in, bl};
  };

  // Content keywords of a replaced leaf, the block axis first: they size
  // from the answer's extents (or through the ratio from a fixed other
  // axis), and move the limits and the preferred size.
  if (style.content_kind == 3) {
    auto keyword_of = [](const StyleLength& l) -> std::optional<SizeKeyword> {
      if (l.tag != StyleLength::Tag::Keyword) return std::nullopt;
      if (l.keyword == SizeKeyword::MinContent || l.keyword == SizeKeyword::MaxContent ||
          l.keyword == SizeKeyword::FitContent)
        return l.keyword;
      return std::nullopt;
    };
    // The axes are held by reference, so what the loop writes lands in `blk` and `inl` themselves.
    struct AxisKeywords {
      Axis& axis;
      const Axis& other;
      bool is_inline;
      const StyleLength& preferred;
      const StyleLength& min;
      const StyleLength& max;
      bool fixed_by_space;
      bool ignore_preferred;
      bool ignore_limits;
      const SpaceAvailable& available;
    };
    // The order matters: a block size fixed in the first round is what the inline round sees as
    // its fixed other axis.
    const AxisKeywords axes[] = {
        // A size question's forced block size with an auto height is a
        // preferred size the keyword limits still clamp.
        {blk, inl, false, style.height, style.min_height, style.max_height,
         space.fixed_block.present() && !(intrinsic && style.height.tag == StyleLength::Tag::Auto),
         space.ignore_preferred_block, space.ignore_block_limits, space.block_available},
        {inl, blk, true, style.width, style.min_width, style.max_width,
         !intrinsic && space.fixed_inline.present(), space.ignore_preferred_inline,
         space.ignore_inline_limits, space.inline_available},
    };
    for (const AxisKeywords& k : axes) {
      const auto pk = keyword_of(k.preferred);
      const auto lk = keyword_of(k.min);
      const auto hk = keyword_of(k.max);
      if (!pk && !lk && !hk) continue;
      std::int32_t lo = k.is_inline ? m->min_content : m->block_at_min;
      std::int32_t hi = k.is_inline ? m->max_content : m->block_at_max;
      if (ratio.kind != Ratio::Kind::None && k.other.fixed) {
        lo = hi = transfer(!k.is_inline, *k.other.fixed);
      } else if (ratio.kind != Ratio::Kind::None && !k.is_inline && !m->natural) {
        lo = hi = transfer(true, inl.clamp(m->inline_size));
      }
      const std::optional<std::int32_t> room =
          k.available.kind == SpaceAvailable::Kind::Definite
              ? std::optional<std::int32_t>(floor0(k.available.value - k.axis.edges))
              : std::nullopt;
      // Fit-content with extents 40 and 200 gives 120 in a room of 120, 40 in a room of 20, and
      // 200 when there is no room.
      auto size_of = [&](SizeKeyword kw) {
        if (kw == SizeKeyword::MinContent) return lo;
        if (kw == SizeKeyword::MaxContent) return hi;
        return room ? std::max(lo, std::min(hi, *room)) : hi;
      };
      // The limits move before the preferred size is looked at, so that it is clamped by the new
      // ones.
      if (!k.ignore_limits) {
        if (lk) k.axis.min = size_of(*lk);
        if (hk) k.axis.max = size_of(*hk);
      }
      if (!k.fixed_by_space && !k.ignore_preferred) {
        if (!k.axis.fixed && pk) k.axis.fixed = size_of(*pk);
        // Clamped again even when it was fixed earlier, since that happened under the old limits.
        if (k.axis.fixed) k.axis.fixed = k.axis.clamp(*k.axis.fixed);
      }
    }
  }
  auto percentage_like = [&](const StyleLength& l) {
    return l.tag == StyleLength::Tag::Fraction || l.tag == StyleLength::Tag::Decimal ||
           (l.tag == StyleLength::Tag::Calc && slot_has_value(calc, l.calc_index()));
  };
  // A size question ends in this block with a border-box minimum and maximum; no fragment is
  // committed for it.
  if (intrinsic) {
    // A replaced leaf whose width follows its basis can shrink to its
    // minimum.
    if (style.content_kind == 3 && !inl.fixed &&
        ((!space.ignore_preferred_inline && percentage_like(style.width)) ||
         (!space.ignore_inline_limits && percentage_like(style.max_width)))) {
      // With no minimum, a max-content size of 300 and edges of 10, the answer is 10 and 310.
      const std::int32_t hi = inl.clamp(m->max_content);
      return SolverAnswer::done_intrinsic(add(inl.min, inl.edges),
                                          add(std::max(inl.min, hi), inl.edges));
    }
    if (ratio.kind != Ratio::Kind::None && !inl.fixed) {
      // Without a natural size both ends start from 0, and through_ratio raises them to the
      // smallest inline size the ratio and the limits allow.
      const std::int32_t lo_in = m->natural ? m->min_content : 0;
      const std::int32_t hi_in = m->natural ? m->max_content : 0;
      const std::int32_t lo = through_ratio(lo_in, m->block_size).inline_size;
      const std::int32_t hi = through_ratio(hi_in, m->block_size).inline_size;
      return SolverAnswer::done_intrinsic(add(lo, inl.edges), add(std::max(lo, hi), inl.edges));
    }
    // A fixed inline size makes both ends equal, whatever the content measured.
    const std::int32_t lo = inl.fixed ? *inl.fixed : inl.clamp(m->min_content);
    const std::int32_t hi = inl.fixed ? *inl.fixed : inl.clamp(m->max_content);
    return SolverAnswer::done_intrinsic(add(lo, inl.edges), add(hi, inl.edges));
  }

  // The candidates follow the kind of each availability; when neither
  // axis is fixed and clamping changed one, the leaf is measured again with
  // that axis fixed, and once more with both fixed when the final sizes
  // differ from the last answer (for its baseline).
  auto inline_candidate = [&](const LeafMeasure& a) {
    switch (space.inline_available.kind) {
      case SpaceAvailable::Kind::MinContent:
        return a.min_content;
      case SpaceAvailable::Kind::MaxContent:
        return a.max_content;
      default:
        return a.inline_size;
    }
  };
  auto block_candidate = [&](const LeafMeasure& a) {
    switch (space.block_available.kind) {
      case SpaceAvailable::Kind::MinContent:
        return a.block_at_min;
      case SpaceAvailable::Kind::MaxContent:
        return a.block_at_max;
      default:
        return a.block_size;
    }
  };
  // These hold when there is no ratio; the branch below replaces both when there is one.
  std::int32_t inline_size = inl.fixed ? *inl.fixed : inl.clamp(inline_candidate(*m));
  std::int32_t block_size = blk.fixed ? *blk.fixed : blk.clamp(block_candidate(*m));
  if (ratio.kind != Ratio::Kind::None) {
    std::int32_t in = inline_candidate(*m);
    // Content with a ratio but no natural size fills a definite space: 500 available with edges of
    // 20 starts from 480, and the block size follows.
    if (space.inline_available.kind == SpaceAvailable::Kind::Definite && !m->natural)
      in = floor0(space.inline_available.value - inl.edges);
    const Sizes sized = through_ratio(in, block_candidate(*m));
    inline_size = sized.inline_size;
    block_size = sized.block_size;
    // A ratio box of plain content whose block size is left to it keeps at
    // least its content's height.
    if (style.content_kind != 1 && style.content_kind != 2 && style.content_kind != 3 &&
        style.height.tag == StyleLength::Tag::Auto &&
        style.min_height.tag == StyleLength::Tag::Auto &&
        (style.overflow[1] == 0 || style.overflow[1] == 2) && !blk.fixed) {
      // Only the block size grows here, so the box may leave its ratio: 100 from the ratio with
      // content of 140 ends at 140.
      block_size = std::max(block_size, blk.clamp(m->block_at_min));
    }
  } else if (!inl.fixed && !blk.fixed) {
    // The inline size is settled first because the block size depends on it: content measured 500
    // wide under a maximum of 300 is measured again at 300, and its new block size is taken. A
    // changed block size is tried only if the inline size held.
    if (inline_size != m->inline_size) {
      c = {true, inline_size, false, 0};
      m = measure(c);
      if (!m) return refusal_of_failed();
      block_size = blk.clamp(block_candidate(*m));
    } else if (block_size != m->block_size) {
      c = {false, 0, true, block_size};
      m = measure(c);
      if (!m) return refusal_of_failed();
      inline_size = inl.clamp(inline_candidate(*m));
    }
  }
  // From here on only the baseline of `m` is read. A leaf measured at 300 by 80 with a block
  // minimum of 100 is asked again at 300 by 100, so the baseline belongs to the box that is
  // committed.
  if (inline_size != m->inline_size || block_size != m->block_size) {
    c = {true, inline_size, true, block_size};
    m = measure(c);
    if (!m) return refusal_of_failed();
  }

  Fragment f;
  f.node = node;
  f.width = add(inline_size, inl.edges);
  f.height = add(block_size, blk.edges);
  // The fragment is physical: in vertical writing the inline size is its height. The scroll area
  // and overflow below rely on the swap having been made.
  if (vertical_mode) std::swap(f.width, f.height);
  // A scrollable leaf scrolls its padding box: it has no children to reach
  // further.
  if (is_scroll_container(style)) {
    ScrollArea area;
    area.width =
        floor0(sat(std::int64_t{f.width} - style.border_widths[1] - style.border_widths[3]));
    area.height =
        floor0(sat(std::int64_t{f.height} - style.border_widths[0] - style.border_widths[2]));
    // The scrollport begins inside the left and top borders and is as large as the area itself,
    // which leaves no distance to scroll.
    area.scrollport = {style.border_widths[3], style.border_widths[0], area.width, area.height};
    f.scroll_area = std::make_unique<ScrollArea>(area);
  }
  f.overflow = {0, 0, f.width, f.height};
  for (std::size_t i = 0; i < 4; ++i) {
    // Padding and border are recorded without the gutters, which were added only to `edges`.
    f.padding[i] = padding.sides[i];
    f.border[i] = style.border_widths[i];
  }
  if (m->baseline) {
    // The block-start side: top, right in modes 1 and 3, else left.
    const std::size_t start = style.writing_mode == 0                                ? 0
                              : (style.writing_mode == 1 || style.writing_mode == 3) ? 1
                                                                                     : 3;
    // The measured baseline counts from the content box, so the start edge is added: 12 with a
    // padding of 5 and a border of 1 gives 18. A single measurement supplies both the first and
    // the last baseline.
    f.first_baseline = f.last_baseline = add(edges[start], *m->baseline);
  }
  if (!space.leaves_drop_fragmentation) {
    f.exclusions = space.exclusions;
    // An explicit range gives its own end; otherwise it is offset plus extent, so 100 and 400 give
    // 500, saturated on overflow.
    f.fragmentation_end = space.fragmentation_range
                              ? std::optional<std::int32_t>(
                                    static_cast<std::int32_t>(space.fragmentation_range->second))
                              : std::optional<std::int32_t>(
                                    add(space.fragmentation_offset, space.fragmentation_extent));
  }
  // The fragment is moved away here, so its fields have to be complete before this call; only the
  // id is used afterwards.
  const FragmentId id = context.store.commit_fragment(space, *view.summary, std::move(f), {});
  return SolverAnswer::done_fragment(id);
}

}  // namespace telso
