// The equality groups of LayoutStyle: what a restyle compares to decide that
// nothing changed, and which fields a change may touch and still leave the
// box's outer size to the box itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "layout/api/layout_style.h"

namespace telso {

// The multi-column part; absent equals absent only.
inline bool layout_style_eq_part1(const std::optional<MultiColumnPart>& a,
                                  const std::optional<MultiColumnPart>& b) {
  if (!a || !b) return !a && !b;
  if (a->flags != b->flags || a->count != b->count) return false;
  const bool a_value = a->has_value != 0;
  if (a_value != (b->has_value != 0) || (a_value && a->value != b->value)) return false;
  return style_length_eq(a->length, b->length) && a->trailing == b->trailing;
}

// A line's value counts only when its tag says it has one.
inline bool layout_style_eq_part2(const GridPlacement& a, const GridPlacement& b) {
  for (std::size_t i = 0; i < a.lines.size(); ++i) {
    if (a.lines[i].tag != b.lines[i].tag) return false;
    if (a.lines[i].tag != 0 && a.lines[i].value != b.lines[i].value) return false;
  }
  return a.bytes == b.bytes;
}

inline bool layout_style_eq_part3(const std::array<std::uint64_t, 8>& a,
                                  const std::array<std::uint64_t, 8>& b) {
  return a == b;
}

inline bool track_list_eq(const std::vector<TrackEntry>& a, const std::vector<TrackEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!track_entry_eq(a[i], b[i])) return false;
  }
  return true;
}

// The first pair of track lists.
inline bool track_lists_eq(const LayoutStyle& a, const LayoutStyle& b) {
  return track_list_eq(a.tracks[0], b.tracks[0]) && track_list_eq(a.tracks[1], b.tracks[1]);
}

inline bool repeated_tracks_eq(const std::optional<RepeatedTracks>& a,
                               const std::optional<RepeatedTracks>& b) {
  if (!a || !b) return !a && !b;
  return a->count == b->count && a->flags == b->flags && track_list_eq(a->entries, b->entries);
}

// The second pair of track lists with everything kept beside it: the flag
// bytes, the repeated lists, the trailing bytes and the track length with
// its value.
inline bool track_group_eq(const LayoutStyle& a, const LayoutStyle& b) {
  if (a.track_flags != b.track_flags) return false;
  if (!track_list_eq(a.tracks[2], b.tracks[2]) || !track_list_eq(a.tracks[3], b.tracks[3])) {
    return false;
  }
  if (!repeated_tracks_eq(a.repeated_inline, b.repeated_inline) ||
      !repeated_tracks_eq(a.repeated_block, b.repeated_block)) {
    return false;
  }
  if (a.track_bytes != b.track_bytes) return false;
  if (a.track_length.has_value() != b.track_length.has_value()) return false;
  if (a.track_length && !style_length_eq(*a.track_length, *b.track_length)) return false;
  return a.track_value == b.track_value;
}

template <std::size_t N>
bool style_lengths_eq(const std::array<StyleLength, N>& a, const std::array<StyleLength, N>& b) {
  for (std::size_t i = 0; i < N; ++i) {
    if (!style_length_eq(a[i], b[i])) return false;
  }
  return true;
}

namespace layout_style_detail {

// The fields that two styles must share for a change to stay inside the box:
// everything except the tracks, the gaps, the ratio's terms, the paddings and
// border widths (which the caller weighs against the laid-out size), and the
// five bytes that only the node's own solver reads when it places its
// children.
inline bool outer_fields_eq(const LayoutStyle& a, const LayoutStyle& b) {
  return style_length_eq(a.width, b.width) && style_length_eq(a.height, b.height) &&
         style_length_eq(a.min_width, b.min_width) && style_length_eq(a.min_height, b.min_height) &&
         style_length_eq(a.max_width, b.max_width) && style_length_eq(a.max_height, b.max_height) &&
         style_lengths_eq(a.margin, b.margin) && style_lengths_eq(a.inset, b.inset) &&
         style_length_eq(a.flex_basis, b.flex_basis) && a.placement == b.placement &&
         layout_style_eq_part1(a.multi_column, b.multi_column) &&
         layout_style_eq_part3(a.base_counts, b.base_counts) &&
         a.has_aspect_ratio == b.has_aspect_ratio && a.scrollbar_gutters == b.scrollbar_gutters &&
         a.flex_grow == b.flex_grow && a.flex_shrink == b.flex_shrink && a.order == b.order &&
         layout_style_eq_part2(a.grid_placement, b.grid_placement) && a.direction == b.direction &&
         a.writing_mode == b.writing_mode && a.flex_direction == b.flex_direction &&
         a.position_type == b.position_type && a.float_side == b.float_side && a.clear == b.clear &&
         a.display == b.display && a.overflow == b.overflow && a.box_sizing == b.box_sizing &&
         a.box_kind == b.box_kind && a.align_self == b.align_self &&
         a.inline_self_alignment == b.inline_self_alignment &&
         a.block_self_alignment == b.block_self_alignment && a.item_alignment == b.item_alignment &&
         a.auto_margins == b.auto_margins && a.intrinsic_keyword_bits == b.intrinsic_keyword_bits &&
         a.static_position_needs_inline == b.static_position_needs_inline &&
         a.content_kind == b.content_kind && a.content_detail == b.content_detail &&
         a.content_extra == b.content_extra && a.flag_a == b.flag_a && a.flag_b == b.flag_b &&
         a.flag_c == b.flag_c && a.flag_d == b.flag_d;
}

}  // namespace layout_style_detail

// Every field; floats as numbers (a NaN equals nothing, 0 equals -0) except
// the flex factors of tracks, which compare their bits.
inline bool layout_style_eq(const LayoutStyle& a, const LayoutStyle& b) {
  return track_lists_eq(a, b) && track_group_eq(a, b) &&
         layout_style_detail::outer_fields_eq(a, b) && style_lengths_eq(a.padding, b.padding) &&
         style_length_eq(a.column_gap, b.column_gap) && style_length_eq(a.row_gap, b.row_gap) &&
         a.aspect_numerator == b.aspect_numerator && a.aspect_denominator == b.aspect_denominator &&
         a.border_widths == b.border_widths && a.flex_wrap == b.flex_wrap &&
         a.align_items == b.align_items && a.justify_content == b.justify_content &&
         a.align_content == b.align_content && a.justify_items == b.justify_items;
}

// The style part of the local change test: equal in every field a change
// must leave alone for the box's size, as its parent sees it, to stay put.
// The paddings and border widths are not compared here; the caller either
// requires them equal (`edges_eq`) or checks them against the box's last
// size.
inline bool layout_style_local_eq(const LayoutStyle& a, const LayoutStyle& b) {
  return layout_style_detail::outer_fields_eq(a, b);
}

inline bool edges_eq(const LayoutStyle& a, const LayoutStyle& b) {
  return style_lengths_eq(a.padding, b.padding) && a.border_widths == b.border_widths;
}

}  // namespace telso
