// LayoutStyle: the layout-relevant part of a node's computed style, built by
// the layout driver's style conversion and shared, immutable, by the layout
// tree's nodes and its undo log.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "layout/api/style_length.h"

namespace telso {

// One track sizing value. Tags 0-5 hold two lengths (the first one's tag is
// the entry's), 6-8 are keyword tracks, 9 and 12 carry one length, 10 a flex
// factor, 11 a minimum and a maximum entry.
struct TrackEntry {
  enum class Tag : std::uint8_t {
    AutoTrack = 6,
    MinContent = 7,
    MaxContent = 8,
    Breadth = 9,
    Flex = 10,
    MinMax = 11,
    FitContent = 12,
  };
  std::uint8_t tag = 0;
  StyleLength first;
  StyleLength second;
  float flex = 0;
  std::vector<TrackEntry> min_max;  // two entries for tag 11, else empty

  constexpr bool holds_pair() const { return tag <= 5; }
};

struct RepeatedTracks {
  std::vector<TrackEntry> entries;
  std::uint32_t count = 0;
  std::uint8_t flags = 0;
};

// The two boxed parts the solvers read; the layout tree tests only whether
// they are present and two words of the larger one.
struct MultiColumnPart {
  std::array<std::uint32_t, 5> words = {};
};
struct PlacementPart {
  std::array<std::uint32_t, 8> words = {};
};

struct GridLine {
  std::uint32_t tag = 0;  // 0 auto, 1 line number (i16), 2 span (u16)
  std::uint32_t value = 0;
};

struct AlignmentPair {
  std::uint8_t kind = 0;
  std::uint8_t value = 0;
};

// Byte codes are the layout tree's numbering; the driver's conversion fills
// every field of every style it builds.
struct LayoutStyle {
  // Inline pair then block pair.
  std::array<std::vector<TrackEntry>, 4> tracks;
  std::optional<RepeatedTracks> repeated_inline;
  std::optional<RepeatedTracks> repeated_block;
  std::optional<StyleLength> track_length;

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

  std::optional<MultiColumnPart> multi_column;  // 20 bytes
  std::optional<PlacementPart> placement;       // 32 bytes
  std::array<std::uint64_t, 8> base_counts = {};

  bool has_aspect_ratio = false;
  float aspect_numerator = 0;
  float aspect_denominator = 0;

  std::array<std::int32_t, 4> border_widths = {};      // 1/64 pt, top right bottom left
  std::array<std::int32_t, 4> scrollbar_gutters = {};  // 1/64 pt
  float flex_grow = 0;
  float flex_shrink = 1;
  std::int32_t order = 0;
  std::array<GridLine, 4> grid_placement = {};  // column start, end, row start, end

  std::uint8_t direction = 0;
  std::uint8_t writing_mode = 0;    // 0 horizontal; above 2 refused by the solvers
  std::uint8_t flex_direction = 0;  // 0 row, 1 row-reverse, 2 column, 3 column-reverse
  std::uint8_t flex_wrap = 0;
  std::uint8_t position_type = 0;  // 0 static, 1 relative, 2 absolute, 3 fixed
  std::uint8_t display = 2;        // 1 none, 2 block, 5 flex, 14 contents
  std::array<std::uint8_t, 2> overflow =
      {};                       // inline, block: 0 visible 1 hidden 2 clip 3 scroll 4 auto
  std::uint8_t box_sizing = 0;  // 1 border box
  std::uint8_t float_side = 0;
  std::uint8_t clear = 0;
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
  bool natural_ratio = false;
  bool auto_ratio = false;
  std::uint8_t content_kind = 0;
  std::uint8_t content_detail = 0;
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

// A deep copy: track lists, boxed parts and nested track entries are values.
inline LayoutStyle clone_layout_style(const LayoutStyle& style) {
  return style;
}

}  // namespace telso
