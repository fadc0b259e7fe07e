/*
 * Keeps a split frame's inputs and turns them into a rectangle, node styles and a side record for
 * the layout driver. A frame can hold both a geometry input and a column input; geometry wins
 * wherever both are present. Setting an input and writing styles are separate steps, and the
 * writer compares with the host first so that unchanged values cost no write.
 */
#include "engine/core-plan/settle/split_frames.h"

#include <algorithm>

namespace telso {
namespace {

// Indexes insets, and the same numbers are the bit positions in inset_mask.
enum Inset { kTop = 0, kRight = 1, kBottom = 2, kLeft = 3 };

FrameStyleValue keyword(std::int32_t index) {
  return {FrameStyleValue::Kind::Keyword, index};
}
FrameStyleValue length(std::int32_t sixty_fourths) {
  return {FrameStyleValue::Kind::Length, sixty_fourths};
}

}  // namespace

// Geometry is the outer box less its insets: an outer inline of 6400 with 64 right and 128 left
// leaves 6208. Bit 0 of flags marks the block size as unset. Without either input there is no
// frame.
std::optional<EffectiveFrame> effective_frame(const SplitFrame& frame) {
  if (frame.geometry_input.present()) {
    const GeometryInput& g = frame.geometry_input;
    EffectiveFrame out;
    out.inline_extent = g.outer_inline - frame.insets[kRight] - frame.insets[kLeft];
    out.block_extent = g.outer_block - frame.insets[kTop] - frame.insets[kBottom];
    out.offset = frame.insets[kTop];
    out.sized = (g.flags & 1) == 0;
    return out;
  }
  if (frame.column_input.present()) {
    EffectiveFrame out;
    out.inline_extent = frame.column_input.extent;
    // A sized column input (a presented entry) carries its block size in its second word.
    out.block_extent = static_cast<std::int32_t>(frame.column_input.spare);
    out.offset = frame.column_input.offset;
    out.sized = frame.column_input.tag == 1;
    return out;
  }
  return std::nullopt;
}

// The middle word is the sized flag for geometry and the tag for a column. With neither input,
// column_primary 1 still sends the cross size; otherwise the record asks for removal.
std::array<std::uint32_t, 3> frame_side_record(const SplitFrame& frame) {
  const auto word = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
  if (frame.geometry_input.present()) {
    const EffectiveFrame e = *effective_frame(frame);
    return {word(e.inline_extent), e.sized ? 1u : 0u, word(e.block_extent)};
  }
  if (frame.column_input.present())
    return {word(frame.column_input.extent), frame.column_input.tag,
            word(frame.column_input.offset)};
  if (frame.column_primary == 1) return {frame.column_cross, 0, 0};
  return {0, kRemoveSideRecord, 0};
}

// Positions match kFrameStyleKeys, so the two must change together. An empty value tells
// write_frame_styles to leave that style alone, as happens to the block length of an unsized
// frame.
FrameStyleValues frame_style_values(const SplitFrame& frame) {
  FrameStyleValues values;
  const auto e = effective_frame(frame);
  if (!e) return values;
  const bool geometry = frame.geometry_input.present();
  values[0] = keyword(2);
  values[1] = length(geometry ? frame.insets[kTop] : 0);
  values[2] = length(geometry ? frame.insets[kLeft] : frame.column_input.offset);
  values[3] = FrameStyleValue{FrameStyleValue::Kind::Kind4, 0};
  if ((!geometry || frame.geometry_input.mode != 1) && e->sized)
    values[4] = FrameStyleValue{FrameStyleValue::Kind::Kind4, 0};
  values[5] = keyword(1);
  values[6] = length(e->inline_extent);
  if (e->sized) values[7] = length(e->block_extent);
  return values;
}

// Stores a geometry input and works out which insets apply, returning true when the frame must be
// written again. The edge flags are stored even when it returns false.
bool apply_frame_input(SplitFrame& frame, const GeometryInput& input, std::uint32_t edges) {
  const auto selection = static_cast<std::uint8_t>(edges & 0xff);
  const auto transparency = static_cast<std::uint8_t>(edges >> 8 & 0xff);
  const auto edge_keyword = static_cast<std::uint8_t>(edges >> 16 & 0xff);
  frame.edge_flags = {selection, transparency, edge_keyword};
  if (!input.present()) {
    if (!frame.geometry_input.present()) return false;
    frame.geometry_input = GeometryInput{};
    frame.handle.reset();
    return true;
  }
  // Only the lowest bit of selection survives, as bit 4, so a selection of 2 adds nothing.
  // Selection 1, transparency 1 and keyword 0 with an open gate give 16 | 14 = 30, which leaves
  // the top inset out.
  std::uint8_t sides = static_cast<std::uint8_t>(selection << 4) & 0x1f;
  if (input.inset_gate == 0) sides |= transparency == 2 ? 15 : (~transparency & 0x0f);
  GeometryInput stored = input;
  stored.inset_mask = static_cast<std::uint8_t>(~edge_keyword & sides);
  if (frame.geometry_input.present() && frame.geometry_input == stored) return false;
  frame.geometry_input = stored;
  frame.insets = stored.insets;
  for (int side = 0; side < 4; ++side)
    if ((stored.inset_mask & (1u << side)) == 0) frame.insets[side] = 0;
  // Above 15 means bit 4 is set. The bottom inset then grows to the secondary offset, capped by
  // the height under the top inset: bottom 100, secondary 500, outer 600 and top 200 give 400.
  if (stored.inset_mask > 15) {
    const std::int32_t secondary = (stored.tag & 1) ? stored.secondary_offset : 0;
    frame.insets[kBottom] = std::max(frame.insets[kBottom],
                                     std::min(secondary, stored.outer_block - frame.insets[kTop]));
  }
  return true;
}

CoreStatus write_frame_styles(SplitFrame& frame, FrameHost& host, FrameNode node,
                              const FrameStyleValues& values) {
  for (std::size_t i = 0; i < kFrameStyleKeys.size(); ++i) {
    if (!values[i]) continue;
    const std::uint16_t key = kFrameStyleKeys[i];
    FrameStyleSlot& cached = frame.styles[i];
    const bool cached_same = cached.key == key && cached.value == *values[i];
    // A matching cache alone is not enough, since the host's value may have been changed since;
    // both must agree to skip. The cache is updated only after the host accepts the write.
    if (cached_same && host.node_style_value(node, key) == values[i]) continue;
    if (host.node_style_value(node, key) != values[i]) {
      const CoreStatus status = host.set_node_style(node, key, *values[i]);
      if (!is_success(status)) return status;
    }
    cached = FrameStyleSlot{key, *values[i]};
  }
  return CoreStatus::Success;
}

bool frame_styles_stale(const SplitFrame& frame, FrameHost& host, FrameNode node) {
  // Slots with key 65535 are passed over, as they hold no style to compare.
  for (const FrameStyleSlot& slot : frame.styles)
    if (slot.key != 65535 && host.node_style_value(node, slot.key) != slot.value) return true;
  return false;
}

CoreStatus update_split_frame(FrameHost& host, std::map<FrameNode, SplitFrame>& frames,
                              FrameNode node, const ColumnInput& input, std::uint32_t primary,
                              std::uint32_t cross) {
  auto at = frames.find(node);
  if (at == frames.end()) {
    // A default input never creates a frame, so nodes that show nothing leave no entry in the map.
    if (!input.present()) return CoreStatus::Success;
    at = frames.emplace(node, SplitFrame{}).first;
  }
  SplitFrame& frame = at->second;
  // Both results are taken before the fields change and compared afterwards. While geometry is
  // present a new column input alters neither, so it is stored without touching the host.
  const auto old_frame = effective_frame(frame);
  const auto old_record = frame_side_record(frame);
  frame.column_input = input;
  frame.column_primary = primary;
  frame.column_cross = cross;
  const auto record = frame_side_record(frame);
  if (effective_frame(frame) == old_frame && record == old_record) return CoreStatus::Success;
  const CoreStatus status = write_frame_styles(frame, host, node, frame_style_values(frame));
  if (!is_success(status)) return status;
  if (host.has_layout_driver()) {
    const CoreStatus sent = host.set_side_record(node, record);
    if (!is_success(sent)) return sent;
  }
  return CoreStatus::Success;
}

}  // namespace telso
