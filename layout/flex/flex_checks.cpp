/*
 * Answers questions about flex items and their container from styles and tree links, handing back
 * a value and keeping nothing between calls. The fast-path check is the one that builds on others
 * here: it screens an item's lengths by tag, then asks for the name of the first unresolvable
 * percentage, and resolves the main-axis limits through the store. The remaining checks stand
 * alone, two of them walking the tree. Enumerated style values are compared as raw numbers, so the
 * mappings between their numberings have to be kept in step by hand.
 */
#include "layout/flex/flex_checks.h"

#include <array>
#include <cmath>

namespace telso::flex {

FlexItemRatio flex_item_ratio(const LayoutStyle& style, std::int32_t edges) {
  FlexItemRatio r;
  if (!style.has_aspect_ratio) return r;
  r.width = style.aspect_numerator;
  r.height = style.aspect_denominator;
  // NaN has to be tested first. Its comparisons are all false, so it would otherwise reach the
  // last branch and pass for an item without a ratio.
  if (std::isnan(r.width) || std::isnan(r.height)) {
    r.status = FlexItemRatio::Status::Invalid;
    r.failure = LengthFailure::NanInput;
  } else if (std::isinf(r.width) || std::isinf(r.height)) {
    r.status = FlexItemRatio::Status::Invalid;
    r.failure = LengthFailure::Saturated;
  } else if (r.width > 0 && r.height > 0) {
    r.status = FlexItemRatio::Status::Ratio;
  } else {
    // A zero or negative side means no ratio and is not an error: 16 over 9 gives Ratio, while 0
    // over 1 leaves the status at None with both sides cleared.
    r.width = r.height = 0;
  }
  r.edges = style.box_sizing == 1 ? 0 : edges;
  return r;
}

// The tag decides for plain lengths, so a fraction of zero still counts. A calc counts only if its
// record has a non-zero percentage part.
bool percentage_valued(const StyleLength& length, const CalcTable& calc) {
  switch (length.tag) {
    case StyleLength::Tag::Fraction:
    case StyleLength::Tag::Decimal:
      return true;
    case StyleLength::Tag::Calc: {
      // An index past the table answers no, which also keeps record() from being called out of
      // range.
      if (length.calc_index() >= calc.count()) return false;
      const CalcRecord& r = calc.record(length.calc_index());
      return r.fraction != 0 || r.decimal_mantissa != 0;
    }
    default:
      return false;
  }
}

std::optional<std::string_view> percentage_property_name(const LayoutStyle& style, bool skip_inline,
                                                         bool skip_block, bool skip_edges,
                                                         const CalcTable& calc) {
  const bool horizontal = style.writing_mode == 0;
  struct Named {
    const StyleLength* length;
    std::string_view name;
  };
  const Named width[3] = {
      {&style.width, "width"}, {&style.min_width, "min-width"}, {&style.max_width, "max-width"}};
  const Named height[3] = {{&style.height, "height"},
                           {&style.min_height, "min-height"},
                           {&style.max_height, "max-height"}};
  // The groups are logical and the names physical. In vertical writing a percentage height belongs
  // to the inline group, so it is found before a percentage width and is governed by skip_inline.
  const Named* inline_group = horizontal ? width : height;
  const Named* block_group = horizontal ? height : width;
  // The slots of the inline axis are the physical width's in horizontal
  // writing; a vertical box's inline axis is its height.
  const StyleLength* inline_lengths[3] = {horizontal ? &style.width : &style.height,
                                          horizontal ? &style.min_width : &style.min_height,
                                          horizontal ? &style.max_width : &style.max_height};
  const StyleLength* block_lengths[3] = {horizontal ? &style.height : &style.width,
                                         horizontal ? &style.min_height : &style.min_width,
                                         horizontal ? &style.max_height : &style.max_width};
  if (!skip_inline)
    for (int i = 0; i < 3; ++i)
      if (percentage_valued(*inline_lengths[i], calc)) return inline_group[i].name;
  if (!skip_block)
    for (int i = 0; i < 3; ++i)
      if (percentage_valued(*block_lengths[i], calc)) return block_group[i].name;
  if (!skip_edges) {
    static constexpr std::string_view kMargins[4] = {"margin-top", "margin-right", "margin-bottom",
                                                     "margin-left"};
    static constexpr std::string_view kPaddings[4] = {"padding-top", "padding-right",
                                                      "padding-bottom", "padding-left"};
    // Each side is finished before the next: with a percentage padding-top and a percentage
    // margin-right, padding-top is the answer. The views point at string literals, so they outlive
    // the call.
    for (std::size_t side = 0; side < 4; ++side) {
      if (percentage_valued(style.margin[side], calc)) return kMargins[side];
      if (percentage_valued(style.padding[side], calc)) return kPaddings[side];
    }
  }
  return std::nullopt;
}

namespace {

// The failure is filler for this kind, but the defaulted comparison includes it, so it has to
// equal the struct's default for two obstacles with the same name to compare equal.
FastPathObstacle named(std::string_view property) {
  return {FastPathObstacle::Kind::Property, property, LengthFailure::NanInput};
}

// A screen by tag that lets most of the naming work be skipped. It accepts a calc without a
// percentage part, so true means only that percentage_property_name may find something; false
// means that it cannot. The flex basis is not covered and is checked separately.
bool any_share(const LayoutStyle& s) {
  auto share = [](const StyleLength& l) {
    return l.tag == StyleLength::Tag::Fraction || l.tag == StyleLength::Tag::Decimal ||
           l.tag == StyleLength::Tag::Calc;
  };
  for (const StyleLength* l :
       {&s.width, &s.height, &s.min_width, &s.min_height, &s.max_width, &s.max_height})
    if (share(*l)) return true;
  for (std::size_t i = 0; i < 4; ++i)
    if (share(s.margin[i]) || share(s.padding[i])) return true;
  return false;
}

}  // namespace

// The checks run in a fixed order and the first hit is returned, so moving one changes which
// property is reported for an item with several obstacles.
FastPathObstacle flex_fast_path_obstacle(const LayoutStyle& item, const ObstacleFrame& frame,
                                         LayoutStoreCell& store, const CalcTable& calc) {
  if (item.order != 0) return named("order");
  // The item's codes are the container's plus one, so 8 becomes 7, the value refused below. Codes
  // 0 and 10 take the container's value, and anything above 10 becomes 0.
  const std::uint8_t align = item.align_self == 0 || item.align_self == 10 ? frame.align_items
                             : item.align_self <= 9 ? static_cast<std::uint8_t>(item.align_self - 1)
                                                    : 0;
  const std::string_view alignment_name = item.align_self != 0 ? "align-self" : "align-items";
  if (align == 7) return named(alignment_name);
  static constexpr std::string_view kMargins[4] = {"margin-top", "margin-right", "margin-bottom",
                                                   "margin-left"};
  for (std::size_t side = 0; side < 4; ++side)
    if (item.margin[side].tag == StyleLength::Tag::Auto) return named(kMargins[side]);
  if (item.has_aspect_ratio) return named("aspect-ratio");
  const std::optional<std::int32_t> main_basis = frame.basis[frame.main];
  if (!main_basis && percentage_valued(item.flex_basis, calc)) return named("flex-basis");
  if (any_share(item)) {
    // Percentage margins and paddings refer to the inline size on all four sides, so a known
    // inline basis excuses the edges as well as the inline group.
    const bool inline_known = frame.basis[0].has_value();
    if (auto name = percentage_property_name(item, inline_known, frame.basis[1].has_value(),
                                             inline_known, calc))
      return named(*name);
  }
  // The main axis's physical names: the inline axis of horizontal writing
  // is the width, and a column swaps the two.
  const bool width_axis = (frame.main == 0) == (item.writing_mode == 0);
  const StyleLength& max = width_axis ? item.max_width : item.max_height;
  const StyleLength& min = width_axis ? item.min_width : item.min_height;
  // Auto and keyword lengths count as indefinite without asking the store. Everything else is
  // resolved against the main size, which may itself be absent.
  auto resolve = [&](const StyleLength& l) {
    if (l.tag == StyleLength::Tag::Auto || l.tag == StyleLength::Tag::Keyword)
      return LengthResolution::indefinite();
    return store.resolve_length(l, main_basis);
  };
  const LengthResolution max_r = resolve(max);
  if (max_r.kind == LengthResolution::Kind::Invalid)
    return {FastPathObstacle::Kind::Invalid, {}, max_r.reason};
  // Any maximum that resolves to a value is an obstacle, however large it is.
  if (max_r.kind == LengthResolution::Kind::Value)
    return named(width_axis ? "max-width" : "max-height");
  const LengthResolution min_r = resolve(min);
  if (min_r.kind == LengthResolution::Kind::Invalid)
    return {FastPathObstacle::Kind::Invalid, {}, min_r.reason};
  // The minimum must resolve to exactly zero. An auto minimum comes back indefinite and so is an
  // obstacle too; an explicit zero passes.
  if (min_r.kind != LengthResolution::Kind::Value || min_r.value != 0)
    return named(width_axis ? "min-width" : "min-height");
  const StyleLength& cross = width_axis ? item.height : item.width;
  // The shift binds tighter than the mask, so this picks bits 2 and 3 when the main axis is 0 and
  // bits 0 and 1 otherwise. A value of 4 gives 1 in the first case and 0 in the second.
  const std::uint8_t cross_keyword_bits =
      item.intrinsic_keyword_bits >> ((frame.main == 0) ? 2 : 0) & 3;
  if (align > 1 || cross.tag != StyleLength::Tag::Auto || cross_keyword_bits != 0) return {};
  return named(alignment_name);
}

// The scrolling flex container is the node's parent, and the forced breaks are looked for on the
// node's own children. The ancestor walk comes last, since it matters only once a break has been
// found.
bool scroll_row_has_forced_break(TreeView& tree, NodeKey node) {
  const std::optional<NodeKey> parent = tree.node_parent(node);
  if (!parent) return false;
  const LayoutStyle& p = tree.node_style(*parent);
  auto scrolls = [](std::uint8_t c) { return c == 1 || c == 3 || c == 4; };
  if (p.display != 5 || !(scrolls(p.overflow[0]) || scrolls(p.overflow[1])) || p.align_items != 7)
    return false;
  // Break before and after are the first two flag bytes of the column and
  // break settings; 2 forces a break.
  bool forced = false;
  for (NodeKey child : tree.node_children(node)) {
    const LayoutStyle& c = tree.node_style(child);
    if (c.display == 1 || !c.multi_column) continue;
    if (c.multi_column->flags[0] == 2 || c.multi_column->flags[1] == 2) {
      forced = true;
      break;
    }
  }
  if (!forced) return false;
  // The walk starts at the flex parent, whose display of 5 fails the range test below, so the
  // nearest ancestor that can match is the one above it.
  for (std::optional<NodeKey> up = parent; up; up = tree.node_parent(*up)) {
    const LayoutStyle& a = tree.node_style(*up);
    if (a.multi_column && (a.multi_column->count != 0 || a.multi_column->trailing[0] != 0) &&
        a.display >= 2 && a.display <= 4 && a.content_kind != 3)
      return true;
  }
  return false;
}

namespace {

// The kind for a flex-start, flex-end or start-like code.
std::uint8_t flow_start(bool flex_rev, bool phys_rev) {
  // Without flex reversal the start is the side the direction bit names, 0 or 1; with it the start
  // becomes the end kind, 8. flow_end mirrors this: reversed with a clear bit, it gives 1.
  return flex_rev ? 8 : static_cast<std::uint8_t>(phys_rev);
}
std::uint8_t flow_end(bool flex_rev, bool phys_rev) {
  return flex_rev ? static_cast<std::uint8_t>(phys_rev ^ 1) : 8;
}

}  // namespace

std::uint8_t static_main_kind(std::uint8_t justify, bool flex_rev, bool phys_rev) {
  switch (justify) {
    case 3:
      // Two reversals cancel: with both flags set the side is 0, with just one it is 1.
      return static_cast<std::uint8_t>(phys_rev ^ flex_rev);
    case 4:
      return 8;
    case 2:
      return flow_end(flex_rev, phys_rev);
    case 5:
    case 7:
    case 8:
      return 7;
    default:
      return flow_start(flex_rev, phys_rev);
  }
}

std::uint8_t static_cross_kind(std::uint8_t align_self, std::uint8_t align_items, bool flex_rev,
                               bool phys_rev) {
  // The two switches are the same table with the item's codes one higher: 5 on the container and 6
  // on the item both give flow_end. Code 10 is the exception, since here it joins 3 and 8 and does
  // not defer to the container as in flex_fast_path_obstacle.
  if (align_self == 0) {
    switch (align_items) {
      case 2:
      case 7:
        return static_cast<std::uint8_t>(phys_rev ^ flex_rev);
      case 3:
      case 8:
        return 8;
      case 5:
        return flow_end(flex_rev, phys_rev);
      case 6:
        return 7;
      default:
        return flow_start(flex_rev, phys_rev);
    }
  }
  switch (align_self) {
    case 3:
    case 8:
    case 10:
      return static_cast<std::uint8_t>(phys_rev ^ flex_rev);
    case 4:
    case 9:
      return 8;
    case 6:
      return flow_end(flex_rev, phys_rev);
    case 7:
      return 7;
    default:
      return flow_start(flex_rev, phys_rev);
  }
}

namespace {

constexpr int kIndependenceDepth = 12;
constexpr int kIndependenceBoxes = 64;

// Used for the minimum height. A decimal or calc length answers no even if it would come to zero,
// which errs towards refusing.
bool zero_or_auto_length(const StyleLength& l) {
  return l.tag == StyleLength::Tag::Auto ||
         ((l.tag == StyleLength::Tag::Points || l.tag == StyleLength::Tag::Fraction) &&
          l.value() == 0);
}

bool independent_box(TreeView& tree, NodeKey node, int depth, int& visited) {
  // The count is shared by the whole subtree through the reference. The starting box has depth 0,
  // so depth 12 still passes and 13 fails; the 64th box passes and the 65th fails.
  if (depth > kIndependenceDepth || ++visited > kIndependenceBoxes) return false;
  const TreeView::NodeViewRecord view = tree.node_view(node);
  const LayoutStyle& s = *view.style;
  const bool block = s.display == 2;
  const bool flex = s.display == 5 && (s.flex_wrap == 0 || s.flex_direction < 2);
  if (!block && !flex) return false;
  // Text and measured content can wrap, so their height may change with the width.
  if (view.has_measurer || view.has_text) return false;
  const auto scrolls = [](std::uint8_t o) { return o == 3 || o == 4; };
  if (s.height.tag != StyleLength::Tag::Auto || s.max_height.tag != StyleLength::Tag::Auto ||
      !zero_or_auto_length(s.min_height) || s.has_aspect_ratio || s.writing_mode != 0 ||
      s.float_side != 0 || s.position_type == 2 || s.position_type == 3 || s.multi_column ||
      scrolls(s.overflow[0]) || scrolls(s.overflow[1]) ||
      s.scrollbar_gutters != std::array<std::int32_t, 4>{})
    return false;
  for (const NodeKey child : view.children) {
    const LayoutStyle& c = tree.node_style(child);
    // Skipped children add nothing to this box's height. They are passed over before the recursive
    // call, so they do not use up the box count either.
    if (c.display == 1 || c.position_type == 2 || c.position_type == 3) continue;
    if (!independent_box(tree, child, depth + 1, visited)) return false;
  }
  return true;
}

}  // namespace

bool width_independent_height(TreeView& tree, NodeKey node) {
  int visited = 0;
  return independent_box(tree, node, 0, visited);
}

}  // namespace telso::flex
