/*
 * Reads a style and a node's leaf record and condenses them into counters, flags and a policy that
 * tell what layout can skip. One classifier counts each length as invalid, percentage-like or calc
 * on its axis, and the summaries are sums of such calls. The inline counters then feed the
 * simple-inline flags, and the block counters feed the measure policy, so the summary has to be
 * computed first. Separately, a resumable walk yields a node's effective children, keeping its
 * place on an explicit stack.
 */
#include "layout/tree/style_analysis.h"

#include <cmath>

namespace telso {
namespace {

using Tag = StyleLength::Tag;
// The axis is added to kInlinePercent and kInlineCalc and also indexes `tracks`, so each block
// counter must directly follow its inline counterpart.
constexpr std::size_t kInline = 0;
constexpr std::size_t kBlock = 1;

// A length whose tag is 255 ends a list of lengths.
bool present(const StyleLength& l) {
  return static_cast<std::uint8_t>(l.tag) != 255;
}

bool is_keyword(const StyleLength& l, SizeKeyword k) {
  return l.tag == Tag::Keyword && l.keyword == k;
}
// Stretch is left out on purpose of the result: it is not sized from content, and classify counts
// it with the percentages.
bool is_intrinsic_keyword(const StyleLength& l) {
  return is_keyword(l, SizeKeyword::MinContent) || is_keyword(l, SizeKeyword::MaxContent) ||
         is_keyword(l, SizeKeyword::FitContent);
}
bool calc_depends_on_basis(const StyleLength& l, const CalcTable& calc) {
  return l.tag == Tag::Calc && slot_has_value(calc, l.calc_index());
}
bool percentage_like(const StyleLength& l, const CalcTable& calc) {
  return l.tag == Tag::Fraction || l.tag == Tag::Decimal || calc_depends_on_basis(l, calc);
}

// One length can raise two counters: a NaN Fraction on the block axis adds one to kInvalid and one
// to kBlockPercent. For a Calc length the index must be inside the table, since the record is read
// at once; node_summary tests this before passing a leaf length on.
void classify(const StyleLength& l, std::size_t axis, const CalcTable& calc, StyleSummary& s) {
  switch (l.tag) {
    case Tag::Points:
      if (std::isnan(l.value())) ++s[StyleSummary::kInvalid];
      return;
    case Tag::Fraction:
      if (std::isnan(l.value())) ++s[StyleSummary::kInvalid];
      ++s[StyleSummary::kInlinePercent + axis];
      return;
    case Tag::Decimal:
      ++s[StyleSummary::kInlinePercent + axis];
      return;
    case Tag::Keyword:
      // Counting Stretch as a percentage keeps the basis of this axis from being cleared when a
      // space is masked.
      if (l.keyword == SizeKeyword::Stretch) ++s[StyleSummary::kInlinePercent + axis];
      return;
    case Tag::Calc: {
      const CalcRecord& r = calc.record(l.calc_index());
      if (std::isnan(r.points) || std::isnan(r.fraction)) ++s[StyleSummary::kInvalid];
      if (slot_has_value(calc, l.calc_index())) ++s[StyleSummary::kInlineCalc + axis];
      return;
    }
    case Tag::Auto:
      return;
  }
}

// A pair is tested before the tags and contributes both its lengths. MinMax recurses into its two
// sides, and an entry of another tag adds nothing.
void classify_track(const TrackEntry& e, std::size_t axis, const CalcTable& calc, StyleSummary& s) {
  if (e.holds_pair()) {
    classify(e.first(), axis, calc, s);
    classify(e.second(), axis, calc, s);
  } else if (e.tag() == static_cast<std::uint8_t>(TrackEntry::Tag::Breadth) ||
             e.tag() == static_cast<std::uint8_t>(TrackEntry::Tag::FitContent)) {
    classify(e.length(), axis, calc, s);
  } else if (e.tag() == static_cast<std::uint8_t>(TrackEntry::Tag::MinMax)) {
    classify_track(e.minimum(), axis, calc, s);
    classify_track(e.maximum(), axis, calc, s);
  }
}

void classify_tracks(const std::vector<TrackEntry>& entries, std::size_t axis,
                     const CalcTable& calc, StyleSummary& s) {
  for (const TrackEntry& e : entries) classify_track(e, axis, calc, s);
}

}  // namespace

// Counting starts from the style's base_counts, not from zero.
StyleSummary style_summary(const LayoutStyle& style, const CalcTable& calc) {
  StyleSummary s;
  s.counts = style.base_counts;
  const std::pair<const StyleLength*, const StyleLength*> pairs[] = {
      {&style.width, &style.height},
      {&style.min_width, &style.min_height},
      {&style.max_width, &style.max_height},
      {&style.column_gap, &style.row_gap},
  };
  for (const auto& [inline_length, block_length] : pairs) {
    // Only the inline length of a pair is tested for the end mark, and it ends the whole list: an
    // absent min_width also skips the maximum sizes and the gaps.
    if (!present(*inline_length)) break;
    classify(*inline_length, kInline, calc, s);
    classify(*block_length, kBlock, calc, s);
  }
  const bool horizontal = style.writing_mode == 0;
  for (std::size_t side = 0; side < 4; ++side) {
    if (!present(style.inset[side])) break;
    const bool vertical_side = side == 0 || side == 2;  // top, bottom
    // With writing mode 0, top and bottom count on the block axis and left and right on the inline
    // axis. In other modes the comparison flips: top gives true == false, hence inline, and left
    // gives false == false, hence block.
    classify(style.inset[side], vertical_side == horizontal ? kBlock : kInline, calc, s);
  }
  // Percentages of margins and paddings resolve against the inline size.
  for (const auto* edges : {&style.margin, &style.padding}) {
    for (const StyleLength& l : *edges) {
      // Ends only the current set of edges; an absent margin does not keep the padding from being
      // counted.
      if (!present(l)) break;
      classify(l, kInline, calc, s);
    }
  }
  classify(style.flex_basis, style.flex_direction > 1 ? kBlock : kInline, calc, s);
  // Each axis owns two track lists, 0 and 2 for inline, 1 and 3 for block, besides its repeated
  // tracks.
  for (std::size_t axis : {kInline, kBlock}) {
    classify_tracks(style.tracks[axis], axis, calc, s);
    classify_tracks(style.tracks[2 + axis], axis, calc, s);
    const auto& repeated = axis == kInline ? style.repeated_inline : style.repeated_block;
    if (repeated) classify_tracks(repeated->entries, axis, calc, s);
  }
  if (style.track_length && static_cast<std::uint8_t>(style.track_length->tag) <= 5) {
    std::size_t axis = kBlock;
    // The length counts on the axis across from the one that has tracks. Inline tracks win when
    // both are given, and with no tracks at all it counts as block.
    if (!style.tracks[0].empty() || style.repeated_inline) {
      axis = kBlock;
    } else if (!style.tracks[1].empty() || style.repeated_block) {
      axis = kInline;
    }
    classify(*style.track_length, axis, calc, s);
  }
  // Adds one however many block percentages there are. It must follow all the classify calls
  // above, since it reads their totals.
  if (s[StyleSummary::kBlockPercent] != 0 || s[StyleSummary::kBlockCalc] != 0) {
    ++s[StyleSummary::kMeasured];
  }
  if (style.flag_c != 0) ++s[StyleSummary::kFlagged];
  return s;
}

StyleSummary node_summary(const LayoutStyle& style, const LeafRecord& leaf, bool has_measurer,
                          NodeKey key, const CalcTable& calc) {
  StyleSummary s = style_summary(style, calc);
  // Lengths of the leaf record never stop on a calc index beyond the table:
  // such a length counts as invalid.
  const auto calc_invalid = [&](const StyleLength& l) {
    if (l.tag != Tag::Calc) return false;
    if (l.calc_index() >= calc.count()) return true;
    const CalcRecord& r = calc.record(l.calc_index());
    return std::isnan(r.points) || std::isnan(r.fraction);
  };
  // This length can only raise kInvalid; even a valid percentage here adds nothing to the
  // percentage counters.
  if (leaf.length) {
    const StyleLength& l = *leaf.length;
    const bool nan_float =
        (l.tag == Tag::Points || l.tag == Tag::Fraction) && std::isnan(l.value());
    if (nan_float || calc_invalid(l)) ++s[StyleSummary::kInvalid];
  }
  if (leaf.measurement) {
    const StyleLength& l = leaf.measurement->length;
    // The index is checked first because classify would read the record without a test of its own.
    if (l.tag == Tag::Calc && l.calc_index() >= calc.count()) {
      ++s[StyleSummary::kInvalid];
    } else {
      classify(l, kInline, calc, s);
    }
  }
  if (!key.is_anonymous() && has_measurer) ++s[StyleSummary::kMeasured];
  return s;
}

// Each failed condition answers 0 at once, so the result is 0, 1 or 3; the fixed-width bit does
// not occur without the eligible bit.
std::uint8_t simple_inline_flags(const LayoutStyle& style, const LeafRecord& leaf,
                                 const CalcTable& calc, std::uint64_t inline_percent_count,
                                 std::uint64_t inline_calc_count) {
  const std::uint8_t d = style.display;
  if (d != 2 && d != 5 && d != 7) return 0;
  if (style.position_type == 4 || style.writing_mode != 0) return 0;
  // Of the displays admitted above, 5 and 7 pass whatever the columns say; only display 2 needs
  // both column fields to be zero.
  if (style.multi_column &&
      !(d > 4 || (style.multi_column->count == 0 && style.multi_column->has_value == 0))) {
    return 0;
  }
  if (style.content_kind != 0 && style.content_kind != 2) return 0;
  if (inline_percent_count != 0 || inline_calc_count != 0) return 0;
  if (leaf.measurement) {
    const StyleLength& l = leaf.measurement->length;
    if (l.tag == Tag::Fraction || l.tag == Tag::Decimal) return 0;
    if (l.tag == Tag::Calc && l.calc_index() < calc.count() &&
        slot_has_value(calc, l.calc_index())) {
      return 0;
    }
  }
  std::uint8_t flags = SimpleInlineFlags::kEligible;
  const StyleLength& w = style.width;
  // The comparison with 0 rejects NaN as well as negative widths, and isfinite rejects infinity. A
  // width of 120 points with no keyword limits, aspect ratio or flag_d gives 3, while a width of
  // -1 leaves 1.
  if (w.tag == Tag::Points && w.value() >= 0 && std::isfinite(w.value()) &&
      style.min_width.tag != Tag::Keyword && style.max_width.tag != Tag::Keyword &&
      !style.has_aspect_ratio && style.flag_d == 0) {
    flags |= SimpleInlineFlags::kFixedWidth;
  }
  return flags;
}

MeasurePolicy measure_policy(const LayoutStyle& style, const CalcTable& calc,
                             std::uint64_t block_percent_count, std::uint64_t block_calc_count) {
  const std::uint8_t d = style.display;
  const bool column = style.flex_direction > 1;
  const auto finite_non_negative_points = [](const StyleLength& l) {
    return l.tag == Tag::Points && std::isfinite(l.value()) && l.value() >= 0;
  };
  const auto overflow_plain = [](std::uint8_t o) { return o == 0 || o == 2; };
  // A single failed condition makes the box need a full layout. Heights may only be automatic or
  // plain finite points, the minimum height automatic or exactly 0, and the maximum height
  // automatic.
  const bool measurable =
      (d == 2 || d == 5) && !is_intrinsic_keyword(style.width) &&
      !is_intrinsic_keyword(style.min_width) && !is_intrinsic_keyword(style.max_width) &&
      !is_intrinsic_keyword(style.height) && !is_intrinsic_keyword(style.min_height) &&
      !is_intrinsic_keyword(style.max_height) && !(d == 5 && column && style.flag_a != 0) &&
      style.position_type <= 1 && style.flag_b == 0 && style.writing_mode == 0 &&
      (style.content_kind == 0 || style.content_kind == 2) && !style.has_aspect_ratio &&
      (style.height.tag == Tag::Auto || finite_non_negative_points(style.height)) &&
      (style.min_height.tag == Tag::Auto ||
       (style.min_height.tag == Tag::Points && style.min_height.value() == 0)) &&
      style.max_height.tag == Tag::Auto && style.flex_basis.tag == Tag::Auto && style.flag_d == 0 &&
      overflow_plain(style.overflow[0]) && overflow_plain(style.overflow[1]) &&
      block_percent_count == 0 && block_calc_count == 0 && !style.multi_column &&
      !percentage_like(style.row_gap, calc);
  MeasurePolicy p;
  p.full_layout_reasons = measurable ? 0 : 1;
  // Decided apart from `measurable`: display 6 can set it here, although that display is not
  // measurable in any case.
  p.has_special_sizing = style.has_aspect_ratio || style.writing_mode != 0 ||
                         style.multi_column.has_value() ||
                         ((d == 5 || d == 6) && column && style.flag_a != 0);
  return p;
}

// Reasons add up, and only a total of 0 means measurable: an unmeasurable style with text gives 2.
// A measurer of a nonzero class adds none.
MeasurePolicy node_measure_policy(const LayoutStyle& style, const LeafRecord& leaf,
                                  const CalcTable& calc, const StyleSummary& summary, bool has_text,
                                  MeasuredLeaf* measurer) {
  MeasurePolicy p = measure_policy(style, calc, summary[StyleSummary::kBlockPercent],
                                   summary[StyleSummary::kBlockCalc]);
  if (leaf.measurement) ++p.full_layout_reasons;
  if (has_text) ++p.full_layout_reasons;
  if (measurer != nullptr && measurer->measure_class() == 0) ++p.full_layout_reasons;
  return p;
}

// Leaves the query empty; next tests for that when it enters a display-14 child and then starts at
// its first child without asking.
EffectiveChildren EffectiveChildren::plain(NodeKey parent) {
  EffectiveChildren it;
  it.frames_.push_back({parent, 0});
  return it;
}

EffectiveChildren EffectiveChildren::with_anonymous(NodeKey parent, AnonymousQuery query) {
  EffectiveChildren it;
  it.query_ = std::move(query);
  it.frames_.push_back({parent, kAskFirst});
  return it;
}

// Walks depth first, one small step per call, so a caller can stop between steps. Continue carries
// no child and means call again. With children a, b and e, where b has display 14 and holds c and
// d, the walk yields a, c, d, e.
EffectiveChildren::Step EffectiveChildren::next(TreeView& tree) {
  using Kind = Step::Kind;
  if (frames_.empty()) return {Kind::Done, {}};
  Frame& top = frames_.back();
  if (top.position == kAskFirst) {
    const std::uint8_t answer = query_(top.node);
    // The position stays at kAskFirst, so the next call asks the same node again.
    if (answer == 2) return {Kind::Continue, {}};
    top.position = 0;
    // The anonymous child comes before the node's real children, which the following calls take
    // from position 0.
    if ((answer & 1) != 0) return {Kind::Child, top.node.anonymous()};
    return {Kind::Continue, {}};
  }
  // The list is fetched again on each step and only an index is kept, so adding or removing an
  // earlier child during the walk would repeat or skip one.
  const auto children = tree.node_children(top.node);
  if (top.position >= children.size()) {
    frames_.pop_back();
    return {Kind::Continue, {}};
  }
  // The position moves on before a frame can be pushed: push_back may reallocate the stack and
  // leave `top` dangling, and the parent must later resume after this child.
  const NodeKey child = children[top.position++];
  const std::uint8_t display = tree.node_style(child).display;
  if (display == 1) return {Kind::Continue, {}};
  if (display == 14) {
    // A pass-through child gets the same treatment as the starting node: with a query it is asked
    // about its own anonymous child first.
    frames_.push_back({child, query_ ? kAskFirst : 0});
    return {Kind::Continue, {}};
  }
  return {Kind::Child, child};
}

}  // namespace telso
