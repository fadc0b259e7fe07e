/*
 * Turns a child's style into the item a flex container works with and derives sizes from it.
 * build_flex_item resolves sizes, margins, limits, alignment and flex basis against the
 * container's inner sizes, and leaves base empty when only the content can supply it. The caller
 * then measures the child and passes the results through content_size_of and
 * content_based_minimum. The base and the minimum in use are content-box values, while main_size
 * and the style's limits are border-box, so edges are added or taken off at each crossing. A
 * length that cannot be resolved ends the build with its reason.
 */
#include "layout/flex/flex_item.h"

#include <algorithm>
#include <cmath>

namespace telso::flex {
namespace {

using block::add;
using block::sub;
using support::Err;

using Optional = support::Result<std::optional<std::int32_t>, LengthFailure>;

// A length that may be absent: auto and the keywords answer none.
Optional resolve_optional(const StyleLength& length, std::optional<std::int32_t> basis,
                          LayoutStoreCell& store) {
  if (length.tag == StyleLength::Tag::Auto || length.tag == StyleLength::Tag::Keyword)
    return std::optional<std::int32_t>{};
  const LengthResolution r = store.resolve_length(length, basis);
  if (r.kind == LengthResolution::Kind::Invalid) return Err{r.reason};
  // A length that needs a basis the container does not have counts as absent, not as a failure.
  if (r.kind == LengthResolution::Kind::Indefinite) return std::optional<std::int32_t>{};
  return std::optional<std::int32_t>{r.value};
}

}  // namespace

std::uint8_t resolve_item_alignment(std::uint8_t align_self, std::uint8_t align_items) {
  if (align_self == 0 || align_self == 10) return align_items;
  if (align_self <= 9) return static_cast<std::uint8_t>(align_self - 1);
  return kAlignNormal;
}

CrossStretch item_cross_stretch(std::uint8_t align_items, const LayoutStyle& item, int axis) {
  CrossStretch out;
  out.alignment = resolve_item_alignment(item.align_self, align_items);
  const StyleLength& size = axis == 0 ? item.width : item.height;
  if (size.tag == StyleLength::Tag::Keyword) {
    // A keyword size settles the matter alone: alignment and auto margins are not looked at.
    out.stretches = size.keyword == SizeKeyword::Stretch;
    return out;
  }
  const StyleLength& before = item.margin[axis == 0 ? 3 : 0];
  const StyleLength& after = item.margin[axis == 0 ? 1 : 2];
  out.stretches = (out.alignment == kAlignNormal || out.alignment == kAlignStretch) &&
                  size.tag == StyleLength::Tag::Auto && before.tag != StyleLength::Tag::Auto &&
                  after.tag != StyleLength::Tag::Auto;
  return out;
}

std::uint8_t keyword_bits(const StyleLength& length) {
  if (length.tag != StyleLength::Tag::Keyword) return 0;
  switch (length.keyword) {
    case SizeKeyword::MinContent:
      return 1;
    case SizeKeyword::MaxContent:
      return 2;
    case SizeKeyword::FitContent:
      return 3;
    default:
      return 0;
  }
}

std::int32_t FlexItem::main_margins() const {
  // Reversal swaps the two sides but not their sum, so no frame is needed.
  return main == 0 ? add(margin[1], margin[3]) : add(margin[0], margin[2]);
}

std::int32_t FlexItem::cross_margins() const {
  return main == 0 ? add(margin[0], margin[2]) : add(margin[1], margin[3]);
}

bool FlexItem::baseline_aligned(const ItemFrame& f) const {
  return (align == kAlignBaseline || align == kAlignLastBaseline) && !cross_start_auto(f) &&
         !cross_end_auto(f);
}

std::int32_t FlexItem::max_content_box() const {
  // The no-maximum value passes through unchanged; taking the edges off would turn it into a
  // finite limit.
  return main_max == kNoMaximum ? kNoMaximum : std::max(sub(main_max, main_edges), 0);
}

std::int32_t FlexItem::min_content_box() const {
  if (min_main) return *min_main;
  return 0;
}

std::int32_t FlexItem::hypothetical_size() const {
  std::int32_t h = std::min(base.value_or(0), max_content_box());
  h = std::max(h, min_content_box());
  return std::max(h, 0);
}

std::int32_t content_size_of(std::uint8_t keyword, std::int32_t min, std::int32_t max,
                             std::optional<std::int32_t> available) {
  switch (keyword) {
    case 1:
      return min;
    case 2:
      return max;
    default: {
      // Fit-content: with min 40 and max 100, 70 available gives 70, 20 gives 40, and no available
      // size gives 100.
      const std::int32_t a = available.value_or(max);
      return std::min(std::max(min, a), max);
    }
  }
}

std::int32_t content_based_minimum(const FlexItem& item, std::int32_t min_content) {
  // The smallest of content, stated size and maximum counts: 120, 90 and 100 with edges of 10 give
  // 80.
  std::int32_t t = min_content;
  if (item.main_size) t = std::min(t, *item.main_size);
  t = std::min(t, item.main_max);
  return std::max(sub(t, item.main_edges), 0);
}

support::Result<FlexItem, LengthFailure> build_flex_item(NodeKey node, const LayoutStyle& style,
                                                         bool measured_leaf, const ItemFrame& frame,
                                                         LayoutStoreCell& store) {
  FlexItem item;
  item.node = node;
  item.style = &style;
  item.measured_leaf = measured_leaf;
  item.main = frame.main;
  Space bases;
  bases.inline_basis = frame.inner[0];
  bases.block_basis = frame.inner[1];
  auto sizes = block::resolve_box_sizes(style, bases, store);
  if (!sizes.ok()) return Err{sizes.error()};
  item.sizes = *sizes;
  const block::BoxSizes& s = item.sizes;
  const bool row = frame.main == 0;
  item.main_edges = row ? s.inline_edges : s.block_edges;
  item.cross_edges = row ? s.block_edges : s.inline_edges;
  item.main_min = row ? s.min_inline : s.min_block;
  item.main_max = row ? s.max_inline : s.max_block;
  item.cross_min = row ? s.min_block : s.min_inline;
  item.cross_max = row ? s.max_block : s.max_inline;
  item.cross_size = row ? s.block_size : s.inline_size;

  // The preferred main size unclamped: the flex base size may lie beyond
  // the limits, which the hypothetical size then applies.
  const StyleLength& main_length = row ? style.width : style.height;
  auto preferred = resolve_optional(main_length, frame.inner[frame.main], store);
  if (!preferred.ok()) return Err{preferred.error()};
  if (*preferred) {
    const std::int32_t v = **preferred;
    // Box sizing 1 states a border-box size, which cannot be smaller than the edges; otherwise the
    // edges are added to it.
    item.main_size =
        style.box_sizing != 1 ? add(std::max(v, 0), item.main_edges) : std::max(v, item.main_edges);
  } else if (row ? s.inline_is_basis : s.block_is_basis) {
    item.main_size = row ? s.inline_size : s.block_size;  // through the aspect ratio
  }
  item.main_keyword = keyword_bits(main_length);
  if (item.main_keyword == 0) {
    // Two bits per axis, width in the low pair: a value of 9 gives 1 for a row and 2 for a column.
    const std::uint8_t stated = style.intrinsic_keyword_bits >> (row ? 0 : 2) & 3;
    item.main_keyword = stated;
  }

  // All four margins are resolved against the inline size, top and bottom included.
  auto margins = block::resolve_edges(style.margin, frame.inner[0], store);
  if (!margins.ok()) return Err{margins.error()};
  item.margin = *margins;
  for (std::size_t i = 0; i < 4; ++i)
    item.auto_margin[i] = style.margin[i].tag == StyleLength::Tag::Auto;

  const StyleLength& min_length = row ? style.min_width : style.min_height;
  item.scrolls = block::is_scroll_container(style);
  // A scroll container gets no automatic minimum. A keyword minimum leaves both auto_min and
  // min_main unset; it needs the content and is filled in after measuring.
  if (min_length.tag == StyleLength::Tag::Auto || min_length.tag == StyleLength::Tag::Keyword) {
    item.auto_min = !item.scrolls && min_length.tag == StyleLength::Tag::Auto;
  } else {
    item.min_main = std::max(sub(item.main_min, item.main_edges), 0);
  }

  item.grow = style.flex_grow;
  item.shrink = style.flex_shrink;
  item.align = resolve_item_alignment(style.align_self, frame.align_items);
  const StyleLength& cross_length = row ? style.height : style.width;
  const std::size_t cs = start_side(1 - frame.main, frame.reversed[1 - frame.main]);
  const std::size_t ce = end_side(1 - frame.main, frame.reversed[1 - frame.main]);
  // An auto margin on either cross side takes up the free space itself, so the item then keeps its
  // own size.
  const bool cross_auto_margin = item.auto_margin[cs] || item.auto_margin[ce];
  item.stretches = ((item.align == kAlignNormal || item.align == kAlignStretch) &&
                    cross_length.tag == StyleLength::Tag::Auto && !cross_auto_margin) ||
                   (cross_length.tag == StyleLength::Tag::Keyword &&
                    cross_length.keyword == SizeKeyword::Stretch);
  item.relative = style.position_type == 1;

  // The flex basis: points, or a share of a definite main-axis basis.
  const StyleLength& basis = style.flex_basis;
  std::optional<std::int32_t> basis_value;
  if (basis.tag == StyleLength::Tag::Points) {
    // Points become whole 64ths, cut toward zero: 1.5 gives 96. NaN has no such value and is
    // refused.
    if (std::isnan(basis.value())) return Err{LengthFailure::NanInput};
    basis_value = block::sat(
        static_cast<std::int64_t>(std::trunc(static_cast<double>(basis.value()) * 64.0)));
  } else if (basis.tag != StyleLength::Tag::Auto && basis.tag != StyleLength::Tag::Keyword) {
    // A percentage of an indefinite main size yields no value, and as the basis is not auto the
    // style's main size is not used instead, so base stays empty.
    auto r = resolve_optional(basis, frame.inner[frame.main], store);
    if (!r.ok()) return Err{r.error()};
    basis_value = *r;
  }
  if (basis_value) {
    item.base =
        std::max(style.box_sizing == 1 ? sub(*basis_value, item.main_edges) : *basis_value, 0);
  } else if (basis.tag == StyleLength::Tag::Auto && item.main_size && item.main_keyword == 0) {
    // Without a stated basis the main size serves, unless a keyword means the size must come from
    // the content.
    item.base = std::max(sub(*item.main_size, item.main_edges), 0);
  }
  return item;
}

}  // namespace telso::flex
