// LayoutStyle: the layout-relevant part of a node's computed style, built by
// the layout driver's style conversion and shared, immutable, by the layout
// tree's nodes and its undo log.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "layout/api/style_length.h"
#include "layout/api/track_entry.h"

namespace telso {

// A repeated run of tracks along one axis.
struct RepeatedTracks {
  std::vector<TrackEntry> entries;
  std::uint32_t count = 0;
  std::uint8_t flags = 0;
};

// The two boxed parts the solvers read. The layout tree tests whether they
// are present and two fields of the larger one.
//
// 20 bytes: the amounts a box's sides are moved in by (top, right, bottom,
// left, 1/64 pt) and the growth they add along a flex parent's main axis.
struct PlacementPart {
  std::array<std::int32_t, 4> sides = {};
  std::int32_t growth = 0;
  friend bool operator==(const PlacementPart&, const PlacementPart&) = default;
};
static_assert(sizeof(PlacementPart) == 20);

// 32 bytes; the field order here packs it, the equality compares in the
// driver's order: flags, count, value, length, trailing bytes.
struct MultiColumnPart {
  StyleLength length;
  std::uint32_t has_value = 0;  // non-zero: `value` is present
  std::uint32_t value = 0;
  std::uint16_t count = 0;  // 0: absent
  std::array<std::uint8_t, 3> flags = {};
  std::array<std::uint8_t, 3> trailing = {};
};
static_assert(sizeof(MultiColumnPart) == 32);

struct GridLine {
  std::uint32_t tag = 0;  // 0 auto, 1 line number (i16), 2 span (u16)
  std::uint32_t value = 0;
};

// Column start, column end, row start, row end, and four bytes kept with
// them.
struct GridPlacement {
  std::array<GridLine, 4> lines = {};
  std::array<std::uint8_t, 4> bytes = {};
};

struct AlignmentPair {
  std::uint8_t kind = 0;
  std::uint8_t value = 0;
  friend bool operator==(AlignmentPair, AlignmentPair) = default;
};

// Byte codes are the layout tree's numbering; the driver's conversion fills
// every field of every style it builds.
struct LayoutStyle {
  // The first pair (inline, block), then the second pair (inline, block).
  std::array<std::vector<TrackEntry>, 4> tracks;
  std::array<std::uint8_t, 2> track_flags = {};
  std::optional<RepeatedTracks> repeated_inline;
  std::optional<RepeatedTracks> repeated_block;
  std::array<std::uint8_t, 4> track_bytes = {};
  std::optional<StyleLength> track_length;
  std::optional<std::uint32_t> track_value;

  StyleLength width;
  StyleLength height;
  StyleLength min_width;
  StyleLength min_height;
  StyleLength max_width;
  StyleLength max_height;
  std::array<StyleLength, 4> margin = {StyleLength::points(0), StyleLength::points(0),
                                       StyleLength::points(0), StyleLength::points(0)};
  std::array<StyleLength, 4> padding = {StyleLength::points(0), StyleLength::points(0),
                                        StyleLength::points(0), StyleLength::points(0)};
  std::array<StyleLength, 4> inset;  // top, right, bottom, left
  StyleLength flex_basis;
  StyleLength column_gap = StyleLength::points(0);
  StyleLength row_gap = StyleLength::points(0);

  std::optional<PlacementPart> placement;       // 20 bytes
  std::optional<MultiColumnPart> multi_column;  // 32 bytes
  std::array<std::uint64_t, 8> base_counts = {};

  bool has_aspect_ratio = false;
  float aspect_numerator = 0;
  float aspect_denominator = 0;

  std::array<std::int32_t, 4> border_widths = {};      // 1/64 pt, top right bottom left
  std::array<std::int32_t, 4> scrollbar_gutters = {};  // 1/64 pt
  float flex_grow = 0;
  float flex_shrink = 1;
  std::int32_t order = 0;
  GridPlacement grid_placement;

  std::uint8_t direction = 0;
  std::uint8_t writing_mode = 0;    // 0 horizontal; above 2 refused by the solvers
  std::uint8_t flex_direction = 0;  // 0 row, 1 row-reverse, 2 column, 3 column-reverse
  std::uint8_t flex_wrap = 0;
  std::uint8_t position_type = 0;  // 0 static, 1 relative, 2 absolute, 3 fixed, 4 sticky
  // The two placement bytes after the position; the conversion leaves them 0.
  std::uint8_t float_side = 0;
  std::uint8_t clear = 0;
  std::uint8_t display = 2;  // 1 none, 2 block, 5 flex, 7 grid, 11 table grid, 14 contents
  // Inline, block: 0 visible 1 hidden 2 clip 3 scroll 4 auto.
  std::array<std::uint8_t, 2> overflow = {};
  std::uint8_t box_sizing = 0;  // 1 border box
  std::uint8_t box_kind = 0;
  std::uint8_t align_items = 0;
  std::uint8_t align_self = 0;
  std::uint8_t justify_content = 0;
  std::uint8_t align_content = 0;
  std::uint8_t justify_items = 0;
  AlignmentPair inline_self_alignment;
  AlignmentPair block_self_alignment;
  AlignmentPair item_alignment;
  std::array<std::uint8_t, 4> auto_margins = {};  // top, right, bottom, left
  std::uint8_t intrinsic_keyword_bits = 0;
  bool static_position_needs_inline = false;
  // 0 plain, 1 a fixed-size cell, 2 and 4 leaves whose leaf record may name
  // a solver, 3 a replaced leaf.
  std::uint8_t content_kind = 0;
  // A cell's width and height in em; for other kinds the natural-ratio flag
  // and the auto-ratio flag.
  std::uint8_t content_detail = 0;
  std::uint8_t content_extra = 0;
  std::uint8_t flag_a = 0;
  std::uint8_t flag_b = 0;
  std::uint8_t flag_c = 0;
  std::uint8_t flag_d = 0;
};

// The style a node gets when it needs one of its own and has none: direction
// and writing mode come from the owning node's style.
inline LayoutStyle default_layout_style(std::uint8_t direction, std::uint8_t writing_mode) {
  LayoutStyle style;
  style.direction = direction;
  style.writing_mode = writing_mode;
  return style;
}

// A deep copy: new track lists, new boxes for the boxed parts and for every
// nested minimum and maximum pair; nothing is shared with the source.
inline LayoutStyle clone_layout_style(const LayoutStyle& style) {
  return style;
}

}  // namespace telso
