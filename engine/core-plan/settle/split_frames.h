// The engine-managed frames of nodes that show router entries and of nodes
// bound to host geometry: the style values and side record each frame
// writes, written only when they change.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "engine/core-plan/split_view.h"
#include "engine/core/core_status.h"

namespace telso {

struct EffectiveFrame {
  std::int32_t inline_extent = 0;
  std::int32_t block_extent = 0;
  std::int32_t offset = 0;
  bool sized = false;
  friend bool operator==(const EffectiveFrame&, const EffectiveFrame&) = default;
};

std::optional<EffectiveFrame> effective_frame(const SplitFrame& frame);

// {extent, tag, cross}; tag 2 removes the node's side record.
inline constexpr std::uint32_t kRemoveSideRecord = 2;
std::array<std::uint32_t, 3> frame_side_record(const SplitFrame& frame);

// Keys of the style property registry in the order they are written.
inline constexpr std::array<std::uint16_t, 8> kFrameStyleKeys = {14, 19, 22, 20, 21, 12, 1, 2};
using FrameStyleValues = std::array<std::optional<FrameStyleValue>, 8>;
FrameStyleValues frame_style_values(const SplitFrame& frame);

// Edge bytes packed as selection | transparency << 8 | keyword << 16.
bool apply_frame_input(SplitFrame& frame, const GeometryInput& input, std::uint32_t edges);

CoreStatus write_frame_styles(SplitFrame& frame, FrameHost& host, FrameNode node,
                              const FrameStyleValues& values);
bool frame_styles_stale(const SplitFrame& frame, FrameHost& host, FrameNode node);

CoreStatus update_split_frame(FrameHost& host, std::map<FrameNode, SplitFrame>& frames,
                              FrameNode node, const ColumnInput& input, std::uint32_t primary,
                              std::uint32_t cross);

}  // namespace telso
