/*
 * Turns a box's style lengths into border-box sizes, edges and limits in layout units, and
 * supplies the geometry helpers a block solver uses around them. `resolve_box_sizes` resolves
 * padding first, since each axis needs its edge sums, then both axes, and finally lets the aspect
 * ratio fill in one missing size. `used_inline_size` takes that result together with the content
 * sizes and settles widths that depend on content. Everything here reads width as the inline axis,
 * so a style in a vertical writing mode has to go through `logical_style` first, and edges come
 * back through `physical_edges`. Failures from the length store are returned at once, while an
 * indefinite length is treated as unset.
 */
#include "layout/block/box_sizes.h"

#include <algorithm>
#include <cmath>

#include "layout/api/ratio_scale.h"

namespace telso::block {
namespace {

using support::Err;

// A size that is not resolved here: auto, or a keyword left to
// `used_inline_size` and the intrinsic path.
struct Resolved {
  std::optional<std::int32_t> value;
};

// Three outcomes reach the caller: a number, an error, or an empty value. A length the store
// reports as indefinite ends up as the same empty value as auto, so callers can't tell the two
// apart from the result.
support::Result<Resolved, LengthFailure> resolve_size(const StyleLength& length,
                                                      std::optional<std::int32_t> basis,
                                                      LayoutStoreCell& store) {
  if (length.tag == StyleLength::Tag::Auto || length.tag == StyleLength::Tag::Keyword)
    return Resolved{};
  const LengthResolution r = store.resolve_length(length, basis);
  switch (r.kind) {
    case LengthResolution::Kind::Value:
      return Resolved{r.value};
    case LengthResolution::Kind::Invalid:
      return Err{r.reason};
    case LengthResolution::Kind::Indefinite:
      break;
  }
  return Resolved{};
}

// Keyword codes of 4 and above are not counted here. Such a width is still left empty by
// `resolve_size`, so it takes the same fallback as an unresolved length.
bool is_keyword(const StyleLength& l) {
  return l.tag == StyleLength::Tag::Keyword && static_cast<std::uint8_t>(l.keyword) < 4;
}

struct Axis {
  std::optional<std::int32_t> size;
  std::int32_t min = 0;
  std::int32_t max = kNoMaximum;
  bool is_basis = false;
};

// One axis: a forced size wins; otherwise preferred, min and max resolved,
// content-box sizes grown by the edges, everything at least the edges.
support::Result<Axis, LengthFailure> resolve_axis(
    const SpaceFixed& forced, const StyleLength& preferred, const StyleLength& min_length,
    const StyleLength& max_length, std::optional<std::int32_t> basis, bool content_box,
    std::int32_t edges, LayoutStoreCell& store) {
  Axis axis;
  // With edges of 640, a content-box 6400 becomes 7040, while a border-box 300 is raised to 640. A
  // negative content size counts as 0 before the edges are added, so the result is never below the
  // edges.
  auto grown = [&](std::int32_t v) {
    return std::max(content_box ? add(std::max(v, 0), edges) : v, edges);
  };
  auto min = resolve_size(min_length, basis, store);
  if (!min.ok()) return Err{min.error()};
  auto max = resolve_size(max_length, basis, store);
  if (!max.ok()) return Err{max.error()};
  // An unset minimum becomes the edges rather than 0, which keeps a clamped size from getting
  // smaller than its own padding and border.
  axis.min = min->value ? grown(*min->value) : edges;
  axis.max = max->value ? grown(*max->value) : kNoMaximum;
  // Returns before the preferred length is looked at, so a failure there goes unreported when the
  // size is forced; failures in min and max still are. The forced value is taken as it is, without
  // clamping to the limits.
  if (forced.present()) {
    axis.size = forced.value;
    // A forced size serves as a percentage basis only with tag 1, whereas a resolved preferred
    // size does so in every case.
    axis.is_basis = forced.tag == 1;
    return axis;
  }
  auto pref = resolve_size(preferred, basis, store);
  if (!pref.ok()) return Err{pref.error()};
  if (pref->value) {
    // The minimum is applied last and so beats a smaller maximum: preferred 500, max 300 and min
    // 400 give 400.
    axis.size = std::max(std::min(grown(*pref->value), axis.max), axis.min);
    axis.is_basis = true;
  }
  return axis;
}

}  // namespace

bool is_scroll_container(const LayoutStyle& style) {
  auto scrolls = [](std::uint8_t code) { return code == 1 || code == 3 || code == 4; };
  return scrolls(style.overflow[0]) || scrolls(style.overflow[1]);
}

EdgesResult resolve_edges(const std::array<StyleLength, 4>& lengths,
                          std::optional<std::int32_t> basis, LayoutStoreCell& store) {
  Edges out = {};
  for (std::size_t i = 0; i < 4; ++i) {
    const StyleLength& l = lengths[i];
    if (l.tag == StyleLength::Tag::Auto) continue;
    if (l.tag == StyleLength::Tag::Points) {
      // Must come before the cast below, because converting NaN to an integer is undefined.
      if (std::isnan(l.value())) return Err{LengthFailure::NanInput};
      // One point is 64 layout units, truncated toward zero: 1.3 points is 83.2 and becomes 83,
      // and -1.3 becomes -83.
      out[i] = sat(static_cast<std::int64_t>(std::trunc(static_cast<double>(l.value()) * 64.0)));
      continue;
    }
    const LengthResolution r = store.resolve_length(l, basis);
    if (r.kind == LengthResolution::Kind::Invalid) return Err{r.reason};
    // An indefinite length leaves the side at 0, as auto does.
    if (r.kind == LengthResolution::Kind::Value) out[i] = r.value;
  }
  return out;
}

support::Result<BoxSizes, LengthFailure> resolve_box_sizes(const LayoutStyle& style,
                                                           const Space& space,
                                                           LayoutStoreCell& store) {
  BoxSizes s;
  // All four sides, top and bottom included, resolve against the inline basis.
  auto padding = resolve_edges(style.padding, space.inline_basis, store);
  if (!padding.ok()) return Err{padding.error()};
  for (std::size_t i = 0; i < 4; ++i) {
    s.padding[i] = std::max(padding.value()[i], 0);
    s.border[i] = std::max(style.border_widths[i], 0);
    // A scroll container's gutters are folded into its border, so the start offsets and edge sums
    // below already leave room for them and need no separate gutter term.
    if (is_scroll_container(style))
      s.border[i] = add(s.border[i], std::max(style.scrollbar_gutters[i], 0));
  }
  s.inline_start = add(s.border[3], s.padding[3]);
  s.block_start = add(s.border[0], s.padding[0]);
  s.inline_edges = add(s.inline_start, add(s.border[1], s.padding[1]));
  s.block_edges = add(s.block_start, add(s.border[2], s.padding[2]));
  // With `box_sizing` 1 the style's lengths already include the edges; any other value makes
  // `resolve_axis` add them.
  const bool content_box = style.box_sizing != 1;
  auto in = resolve_axis(space.fixed_inline, style.width, style.min_width, style.max_width,
                         space.inline_basis, content_box, s.inline_edges, store);
  if (!in.ok()) return Err{in.error()};
  auto bl = resolve_axis(space.fixed_block, style.height, style.min_height, style.max_height,
                         space.block_basis, content_box, s.block_edges, store);
  if (!bl.ok()) return Err{bl.error()};
  s.inline_size = in->size;
  s.min_inline = in->min;
  s.max_inline = in->max;
  s.inline_is_basis = in->is_basis;
  s.block_size = bl->size;
  s.min_block = bl->min;
  s.max_block = bl->max;
  s.block_is_basis = bl->is_basis;
  // Has to run last: it looks at which of the two sizes is still empty and clamps to the limits
  // just stored.
  apply_aspect_ratio(s, style);
  return s;
}

void apply_aspect_ratio(BoxSizes& s, const LayoutStyle& style) {
  // Written as `!(x > 0)` rather than `x <= 0` so that a NaN ratio is rejected too.
  if (!style.has_aspect_ratio || !(style.aspect_numerator > 0) || !(style.aspect_denominator > 0))
    return;
  auto auto_min = [&](std::uint8_t overflow, const StyleLength& min) {
    return (overflow == 0 || overflow == 2) && min.tag == StyleLength::Tag::Auto;
  };
  const float w = style.aspect_numerator;
  const float h = style.aspect_denominator;
  // Acts only when exactly one axis has a size. With both known the ratio is ignored, and with
  // neither there is nothing to transfer.
  if (s.inline_size && !s.block_size) {
    s.block_size =
        std::max(std::min(scale_by_ratio(*s.inline_size, false, w, h), s.max_block), s.min_block);
    s.block_is_basis = true;
    // Set only on the axis that received the size; it stays false if that axis has a minimum of
    // its own or an overflow code other than 0 or 2.
    s.block_transferred_auto_min = auto_min(style.overflow[1], style.min_height);
  } else if (s.block_size && !s.inline_size) {
    s.inline_size =
        std::max(std::min(scale_by_ratio(*s.block_size, true, w, h), s.max_inline), s.min_inline);
    s.inline_is_basis = true;
    s.inline_transferred_auto_min = auto_min(style.overflow[0], style.min_width);
  }
}

namespace {

// The physical side of each logical slot: block start, inline end, block
// end, inline start. Modes 1 and 3 run the block axis right to left.
std::array<std::size_t, 4> sides_of(std::uint8_t writing_mode) {
  if (writing_mode == 1 || writing_mode == 3) return {1, 2, 3, 0};
  return {3, 2, 1, 0};
}

// Reads each logical slot from its physical side. Physical {1, 2, 3, 4} becomes {2, 3, 4, 1} in
// mode 1 and {4, 3, 2, 1} in mode 2.
template <typename T>
std::array<T, 4> turned(const std::array<T, 4>& physical, std::uint8_t writing_mode) {
  const auto sides = sides_of(writing_mode);
  return {physical[sides[0]], physical[sides[1]], physical[sides[2]], physical[sides[3]]};
}

}  // namespace

// Apply it once per style. The result keeps its writing-mode byte and carries no sign of having
// been turned, so a second call would swap the axes again.
LayoutStyle logical_style(const LayoutStyle& style, std::uint8_t writing_mode) {
  LayoutStyle s = style;
  if (!is_vertical(writing_mode)) return s;
  std::swap(s.width, s.height);
  std::swap(s.min_width, s.min_height);
  std::swap(s.max_width, s.max_height);
  std::swap(s.overflow[0], s.overflow[1]);
  // The numerator belongs to the width, so it has to follow the width to the other axis for
  // `apply_aspect_ratio` to work in logical terms.
  if (s.has_aspect_ratio) std::swap(s.aspect_numerator, s.aspect_denominator);
  s.margin = turned(style.margin, writing_mode);
  s.padding = turned(style.padding, writing_mode);
  s.inset = turned(style.inset, writing_mode);
  s.border_widths = turned(style.border_widths, writing_mode);
  s.scrollbar_gutters = turned(style.scrollbar_gutters, writing_mode);
  s.auto_margins = turned(style.auto_margins, writing_mode);
  return s;
}

Edges physical_edges(const Edges& logical, std::uint8_t writing_mode) {
  if (!is_vertical(writing_mode)) return logical;
  const auto sides = sides_of(writing_mode);
  Edges out = {};
  // Writes through the table where `turned` reads through it. The mode 1 and 3 order is not its
  // own inverse: logical slot 0 goes to physical side 1, but physical side 0 comes from logical
  // slot 3.
  for (std::size_t i = 0; i < 4; ++i) out[sides[i]] = logical[i];
  return out;
}

Space positioned_space(std::int32_t inline_size, std::int32_t block_size, const LayoutStyle& style,
                       std::uint64_t measure_key) {
  Space space;
  // The same two sizes serve as percentage basis and as available space, so percentages resolve on
  // both axes.
  space.inline_basis = inline_size;
  space.block_basis = block_size;
  space.inline_available = {SpaceAvailable::Kind::Definite, inline_size};
  space.block_available = {SpaceAvailable::Kind::Definite, block_size};
  space.direction = style.direction;
  space.writing_mode = style.writing_mode;
  space.measure_key = measure_key;
  space.leaves_drop_fragmentation = true;
  return space;
}

bool establishes_independent_context(const LayoutStyle& style) {
  const std::uint8_t d = style.display;
  // Displays 3 and 4 already qualify through the range test below, so the column condition decides
  // the outcome only for display 2.
  const bool columns = d >= 2 && d <= 4 && style.multi_column && style.multi_column->count != 0 &&
                       style.box_kind != 3;
  return style.position_type == 2 || style.position_type == 3 || style.float_side != 0 ||
         style.align_content != 0 || (d >= 3 && d <= 11) || d == 13 || is_scroll_container(style) ||
         columns;
}

FlowMargins child_flow_margins(const Fragment& f, bool own_context, std::int32_t candidate_sum) {
  if (own_context) return {0, 0, candidate_sum, false};
  // The order of these slots is a contract with whatever fills the fragment: positive end margin,
  // negative end margin, start sum, and the lowest bit of the byte for collapsing through.
  return {f.solver_values[0], f.solver_values[1], f.solver_values[2], (f.solver_byte & 1) != 0};
}

// The axes are decided separately, so a child can show its overflow horizontally and be cut to its
// border box vertically. Overflow code 2 uses the border box although it does not make a scroll
// container.
LayoutRect visible_extent(const LayoutStyle& child, const Fragment& fragment, std::int32_t width,
                          std::int32_t height, bool use_overflow) {
  LayoutRect visible{0, 0, width, height};
  if (use_overflow && child.overflow[0] == 0) {
    visible.x = fragment.overflow.x;
    visible.width = fragment.overflow.width;
  }
  if (use_overflow && child.overflow[1] == 0) {
    visible.y = fragment.overflow.y;
    visible.height = fragment.overflow.height;
  }
  return visible;
}

// Unites edges rather than sizes: {0, 0, 100, 50} covering {80, -10, 40, 20} becomes {0, -10, 120,
// 60}. A zero-sized `bounds` still counts as a point, so starting from {0, 0, 0, 0} keeps the
// origin inside the result.
void cover(LayoutRect& bounds, const LayoutRect& r) {
  const std::int32_t left = std::min(bounds.x, r.x);
  const std::int32_t top = std::min(bounds.y, r.y);
  const std::int32_t right = std::max(add(bounds.x, bounds.width), add(r.x, r.width));
  const std::int32_t bottom = std::max(add(bounds.y, bounds.height), add(r.y, r.height));
  bounds = {left, top, sub(right, left), sub(bottom, top)};
}

// The border box sits at the origin. For a 100 by 20 box and bounds {-20, 10, 50, 30}, the right
// edge is 100 and the bottom 40, giving {-20, 0, 120, 40}.
LayoutRect overflow_with_box(const LayoutRect& bounds, std::int32_t width, std::int32_t height) {
  LayoutRect box{std::min(0, bounds.x), std::min(0, bounds.y), 0, 0};
  const std::int32_t right = std::max(width, add(bounds.x, bounds.width));
  const std::int32_t bottom = std::max(height, add(bounds.y, bounds.height));
  box.width = sub(right, box.x);
  box.height = sub(bottom, box.y);
  return box;
}

bool has_inline_keyword(const LayoutStyle& style) {
  return is_keyword(style.width) || is_keyword(style.min_width) || is_keyword(style.max_width);
}

support::Result<std::int32_t, LengthFailure> used_inline_size(const BoxSizes& sizes,
                                                              const LayoutStyle& style,
                                                              const Space& space,
                                                              LayoutStoreCell& store,
                                                              std::int32_t a, std::int32_t b) {
  const SpaceAvailable& avail = space.inline_available;
  auto clamp = [](std::int32_t v, std::int32_t lo, std::int32_t hi) {
    return std::max(std::min(v, hi), lo);
  };
  // Without keywords `sizes.inline_size` is not consulted, so a width already resolved there is
  // not what this branch returns. An auto width fills a definite space; otherwise the result is
  // `b`, or `a` under a min-content request, clamped in each case.
  if (!has_inline_keyword(style)) {
    std::int32_t v = b;
    if (avail.kind == SpaceAvailable::Kind::MinContent) v = a;
    if (avail.kind == SpaceAvailable::Kind::Definite && style.width.tag == StyleLength::Tag::Auto)
      v = avail.value;
    return clamp(v, sizes.min_inline, sizes.max_inline);
  }
  // With no definite space the limit is the largest integer, which makes the fit-to-space case
  // below come out as `b`.
  const std::int32_t available =
      avail.kind == SpaceAvailable::Kind::Definite ? avail.value : kNoMaximum;
  auto keyword_size = [&](const StyleLength& l) {
    switch (l.keyword) {
      case SizeKeyword::MinContent:
        return a;
      case SizeKeyword::MaxContent:
        return b;
      default:
        // Fits the space without going under `a`. With a = 100 and b = 500, an available 300 gives
        // 300, and an available 50 gives 100.
        return std::max(a, std::min(b, available));
    }
  };
  std::int32_t min = sizes.min_inline;
  std::int32_t max = sizes.max_inline;
  // `resolve_axis` left a keyword minimum at the edges and a keyword maximum unlimited. The
  // content sizes can therefore only tighten those limits, and the edges remain the floor.
  if (is_keyword(style.min_width)) min = std::max(min, keyword_size(style.min_width));
  if (is_keyword(style.max_width)) max = std::min(max, keyword_size(style.max_width));
  if (is_keyword(style.width)) return clamp(keyword_size(style.width), min, max);
  if (sizes.inline_size) return clamp(*sizes.inline_size, min, max);
  auto width = resolve_size(style.width, space.inline_basis, store);
  if (!width.ok()) return Err{width.error()};
  if (width->value) {
    // Repeats the growth rule of `resolve_axis`, so a width resolved here is a border-box size
    // like the others.
    const std::int32_t w =
        style.box_sizing != 1 ? add(std::max(*width->value, 0), sizes.inline_edges) : *width->value;
    return clamp(std::max(w, sizes.inline_edges), min, max);
  }
  // Reached when a keyword limits the width but the width itself is auto or did not resolve.
  std::int32_t v = avail.kind == SpaceAvailable::Kind::Definite ? avail.value : b;
  if (avail.kind == SpaceAvailable::Kind::MinContent) v = a;
  return clamp(v, min, max);
}

support::Result<Offset, LengthFailure> relative_offset(const LayoutStyle& style,
                                                       std::optional<std::int32_t> inline_basis,
                                                       std::optional<std::int32_t> block_basis,
                                                       LayoutStoreCell& store) {
  // Top and bottom against the block basis, left and right against the
  // inline one.
  auto side = [&](std::size_t i) -> support::Result<std::optional<std::int32_t>, LengthFailure> {
    const StyleLength& l = style.inset[i];
    if (l.tag == StyleLength::Tag::Auto) return std::optional<std::int32_t>{};
    const LengthResolution r = store.resolve_length(l, i % 2 == 0 ? block_basis : inline_basis);
    if (r.kind == LengthResolution::Kind::Invalid) return Err{r.reason};
    // Counts as unset, so the opposite side can still position the box.
    if (r.kind == LengthResolution::Kind::Indefinite) return std::optional<std::int32_t>{};
    return std::optional<std::int32_t>{r.value};
  };
  std::optional<std::int32_t> v[4];
  for (std::size_t i = 0; i < 4; ++i) {
    auto r = side(i);
    if (!r.ok()) return Err{r.error()};
    v[i] = *r;
  }
  // When both sides of an axis are given, the end side wins only on a
  // reversed axis: the horizontal one of a right-to-left box.
  auto axis = [](std::optional<std::int32_t> start, std::optional<std::int32_t> end,
                 bool reversed) -> std::int32_t {
    if (start && end) return reversed ? sub(0, *end) : *start;
    if (start) return *start;
    // An end inset pushes the box away from that end, hence the negation: right 30 alone gives x =
    // -30.
    if (end) return sub(0, *end);
    return 0;
  };
  // With left 10 and right 30, x is 10 when the low direction bit is clear and -30 when it is set.
  // Vertically, top wins over bottom in either direction.
  return Offset{axis(v[3], v[1], (style.direction & 1) != 0), axis(v[0], v[2], false)};
}

}  // namespace telso::block
