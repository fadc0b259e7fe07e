// BoxSizes: a box's resolved border-box sizes, edges and limits in a space,
// and the routines the block solver shares (edges, used inline size,
// relative offsets).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "layout/api/fragment.h"
#include "layout/api/layout_refusal.h"
#include "layout/api/layout_style.h"
#include "layout/api/solver.h"
#include "layout/api/space.h"
#include "support/result.h"

namespace telso::block {

constexpr std::int32_t kNoMaximum = std::numeric_limits<std::int32_t>::max();

// Saturating 32-bit arithmetic of layout units.
constexpr std::int32_t sat(std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}
constexpr std::int32_t add(std::int32_t a, std::int32_t b) {
  return sat(static_cast<std::int64_t>(a) + b);
}
constexpr std::int32_t sub(std::int32_t a, std::int32_t b) {
  return sat(static_cast<std::int64_t>(a) - b);
}

using Edges = std::array<std::int32_t, 4>;  // top, right, bottom, left

struct BoxSizes {
  std::optional<std::int32_t> inline_size;
  std::optional<std::int32_t> block_size;
  Edges padding = {};
  Edges border = {};
  std::int32_t inline_start = 0;  // left border + padding
  std::int32_t block_start = 0;   // top border + padding
  std::int32_t inline_edges = 0;
  std::int32_t block_edges = 0;
  std::int32_t min_inline = 0;
  std::int32_t min_block = 0;
  std::int32_t max_inline = kNoMaximum;
  std::int32_t max_block = kNoMaximum;
  bool inline_is_basis = false;
  bool block_is_basis = false;
  // The size came through the aspect ratio and the content may still grow
  // it (visible or clip overflow, no minimum of its own on that axis).
  bool inline_transferred_auto_min = false;
  bool block_transferred_auto_min = false;

  std::int32_t inline_end_edge() const { return sub(inline_edges, inline_start); }
  std::int32_t block_end_edge() const { return sub(block_edges, block_start); }
};

using LengthResult = support::Result<std::int32_t, LengthFailure>;
using EdgesResult = support::Result<Edges, LengthFailure>;

// A scroll container: overflow code 1, 3 or 4 on either axis.
bool is_scroll_container(const LayoutStyle& style);

// Four sides against one basis; auto counts 0.
EdgesResult resolve_edges(const std::array<StyleLength, 4>& lengths,
                          std::optional<std::int32_t> basis, LayoutStoreCell& store);

// Box sizes in `space` (horizontal writing mode).
support::Result<BoxSizes, LengthFailure> resolve_box_sizes(const LayoutStyle& style,
                                                           const Space& space,
                                                           LayoutStoreCell& store);

// Transfers a definite size to the other, indefinite axis through the
// style's aspect ratio, within that axis's limits.
void apply_aspect_ratio(BoxSizes& sizes, const LayoutStyle& style);

// A box of a vertical writing mode (1 to 4) lays out in logical terms: its
// own style and its children's seen in that mode, with the inline axis as
// width and the sides turned so that top is the block start, right the
// inline end, bottom the block end and left the inline start. Horizontal
// boxes see styles unchanged; the style keeps its own writing-mode byte.
constexpr bool is_vertical(std::uint8_t writing_mode) {
  return writing_mode != 0;
}
LayoutStyle logical_style(const LayoutStyle& style, std::uint8_t writing_mode);
// The physical sides (top, right, bottom, left) of logical ones.
Edges physical_edges(const Edges& logical, std::uint8_t writing_mode);

// Whether width, min-width or max-width is a content keyword.
bool has_inline_keyword(const LayoutStyle& style);

// The inline size from the box's min-content and max-content sizes.
support::Result<std::int32_t, LengthFailure> used_inline_size(
    const BoxSizes& sizes, const LayoutStyle& style, const Space& space, LayoutStoreCell& store,
    std::int32_t min_content, std::int32_t max_content);

// The space an absolutely positioned box is asked in: its containing block
// of `inline_size` by `block_size` in the box's own axes, both definite, the
// box's own direction and writing mode, and leaves dropping fragmentation.
Space positioned_space(std::int32_t inline_size, std::int32_t block_size, const LayoutStyle& style,
                       std::uint64_t measure_key);

// A box that is a formatting context of its own whatever its parent
// passes it: absolutely or fixed positioned, floated, aligning its content,
// of a display that makes a context, a scroll container, or a multi-column
// box (unless its box kind says the columns are its own affair).
bool establishes_independent_context(const LayoutStyle& style);

// What a child's fragment reports to the parent's margin collapsing: the
// margins collapsing through its end (most positive, most negative), its
// block position from its margins (the sum the parent places it by), and
// whether its margins collapse through it.
struct FlowMargins {
  std::int32_t end_positive = 0;
  std::int32_t end_negative = 0;
  std::int32_t start_sum = 0;
  bool collapses_through = false;
};
// A child that is a context of its own, or a measured leaf, reports nothing
// of its own (its fragment's words are another solver's): it sits at its
// candidate margin `candidate_sum` and nothing collapses through it.
FlowMargins child_flow_margins(const Fragment& fragment, bool own_context,
                               std::int32_t candidate_sum);

// The extent of a placed child that shows, relative to its border box: its
// overflow rectangle on each axis whose overflow is visible (only when
// `use_overflow`, a horizontal parent), else its border box of `width` by
// `height`.
LayoutRect visible_extent(const LayoutStyle& child, const Fragment& fragment, std::int32_t width,
                          std::int32_t height, bool use_overflow);
// `bounds` grown to cover `r`.
void cover(LayoutRect& bounds, const LayoutRect& r);
// A box's overflow: its border box and the bounds of what it placed.
LayoutRect overflow_with_box(const LayoutRect& bounds, std::int32_t width, std::int32_t height);

// A block fragment's reuse class: 0 when its block size is the style's or
// the space's, serves as a percentage basis and is the used one; else 2
// when a child placed in it has class 2, else 1.
constexpr std::uint8_t reuse_class_of(const BoxSizes& sizes, std::int32_t used_block,
                                      bool child_class_two) {
  if (sizes.block_size && sizes.block_is_basis && *sizes.block_size == used_block) return 0;
  return child_class_two ? 2 : 1;
}

// Horizontal and vertical offset of a relatively positioned box.
struct Offset {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
support::Result<Offset, LengthFailure> relative_offset(const LayoutStyle& style,
                                                       std::optional<std::int32_t> inline_basis,
                                                       std::optional<std::int32_t> block_basis,
                                                       LayoutStoreCell& store);

}  // namespace telso::block
