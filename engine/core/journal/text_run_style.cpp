/*
 * Builds the record of one node from two sources: font, colour and display fields come from its
 * computed style, the placement from its last layout result. A flags byte is derived from key 17,
 * the position and the insets. The layout record is looked up first, and its generation must equal
 * the node's, so a reused index does not hand on another node's placement.
 */
#include "engine/core/journal/text_run_style.h"

#include "engine/core/style_ir/style_value_kinds.h"

namespace telso {
namespace {

constexpr std::uint8_t kPositionAbsolute = 2;
constexpr std::uint8_t kPositionSticky = 3;
constexpr StyleKey kStyleKeyKey17 = 17;

bool is_auto(const StyleValue& v) {
  return is_kind(v, StyleKind::Auto);
}

bool is_zero_length(const StyleValue& v) {
  return is_kind(v, StyleKind::Length) && v.first == 0;
}

std::uint8_t run_flags(const ComputedStyle& s) {
  std::uint8_t flags = s.key_17 & 7;
  // Key k has bit k - 1 in set_keys, so key 17 is tested at bit 16. A value of 2 with that bit set
  // gives 2 | 8 = 10; a value of 0 does not get the bit even when the key is set.
  if (flags != 0 && (s.set_keys >> (kStyleKeyKey17 - 1) & 1) != 0) flags |= kRunFlagOwnKey17;
  const StyleValue* insets = s.keys_19_22;  // top, right, bottom, left
  if (s.position == kPositionSticky) {
    flags |= kRunFlagSticky;
    // Auto and a zero length are different kinds here: the top inset must be a length of 0, while
    // the other three must be auto.
    if (is_zero_length(insets[0]) && is_auto(insets[1]) && is_auto(insets[2]) &&
        is_auto(insets[3]) && is_zero_length(s.keys_49_52[0]) && is_zero_length(s.keys_49_52[2])) {
      flags |= kRunFlagStickyTop0;
    }
  }
  if (s.position == kPositionAbsolute && is_auto(insets[0]) && is_auto(insets[2])) {
    flags |= kRunFlagAbsoluteAutoTopBottom;
  }
  return flags;
}

}  // namespace

std::optional<TextRunStyle> text_run_style(const LayoutSeam& seam, CoreId node,
                                           const ComputedStyle& style) {
  // Pages hold 64 records and may be absent: index 130 is record 2 of page 2.
  const std::size_t page = node.index / 64;
  if (page >= seam.layout_records.size() || !seam.layout_records[page]) return std::nullopt;
  const SeamLayoutRecord& record = seam.layout_records[page]->records[node.index % 64];
  if (!record.live() || record.generation != node.generation) return std::nullopt;
  const NodeLayoutRecord& placed = record.last_result;
  TextRunStyle r;
  r.font_family = style.font_family;
  r.key_54 = style.key_54;
  r.key_55 = style.key_55;
  r.precise_font_size = style.precise_font_size;
  r.line_height = style.line_height;
  r.font_weight = style.font_weight;
  r.line_height_kind = style.line_height_kind;
  r.weight_set = style.weight_set;
  r.font_weight_again = style.font_weight_again;
  r.style_flags = style.flags;
  r.key_15 = style.key_15;
  // From 1/64 pt to points: 96 becomes 1.5.
  r.placement_points = static_cast<float>(placed.report_value) / 64.0f;
  r.placement[0] = placed.x;
  r.placement[1] = placed.y;
  r.placement[2] = placed.width;
  r.placement[3] = placed.height;
  r.layout_word = static_cast<std::uint32_t>(placed.first_baseline);
  r.colours[0] = style.colour;
  r.colours[1] = style.second_colour;
  r.font_size = style.font_size;
  r.positioned = style.positioned;
  r.direction = style.direction;
  r.display = style.display;
  r.flags = run_flags(style);
  return r;
}

}  // namespace telso
