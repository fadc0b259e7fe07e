// The style keys split frames write and read, mapped onto the core's style
// keys and value kinds. The frames number properties as the core's StyleKey
// (1 width, 2 height, 6 display, 12 box_sizing, 14 position_type, 19..22 the
// insets, 74 safe_area), not by the registry ids `style_key_info` also
// carries; this table is the one place that says so.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/core-plan/split_view.h"
#include "engine/core/computed_style.h"
#include "engine/core/style_ir/node_style_write.h"
#include "engine/core/style_ir/style_value_kinds.h"

namespace telso {

struct FrameStyleKeyRow {
  std::uint16_t frame_key = 0;
  StyleKey key = 0;
  std::string_view property;  // the core key's name
  FrameStyleValue::Kind frame_kind = FrameStyleValue::Kind::Keyword;
  StyleKind kind = StyleKind::Refused;
};

// clang-format off
inline constexpr std::array<FrameStyleKeyRow, 10> kFrameStyleKeyTable = {{
    {1, 1, "width", FrameStyleValue::Kind::Length, StyleKind::Length},
    {2, 2, "height", FrameStyleValue::Kind::Length, StyleKind::Length},
    {6, 6, "display", FrameStyleValue::Kind::Kind8, StyleKind::DisplayKeyword},
    {12, 12, "box_sizing", FrameStyleValue::Kind::Keyword, StyleKind::Keyword},
    {14, 14, "position_type", FrameStyleValue::Kind::Keyword, StyleKind::Keyword},
    {19, 19, "top", FrameStyleValue::Kind::Length, StyleKind::Length},
    {20, 20, "right", FrameStyleValue::Kind::Kind4, StyleKind::Auto},
    {21, 21, "bottom", FrameStyleValue::Kind::Kind4, StyleKind::Auto},
    {22, 22, "left", FrameStyleValue::Kind::Length, StyleKind::Length},
    {74, 74, "safe_area", FrameStyleValue::Kind::Keyword, StyleKind::Keyword},
}};
// clang-format on

const FrameStyleKeyRow* frame_style_key_row(std::uint16_t frame_key);

// The core write of a frame value; none for a key outside the table or a
// value of another kind than the key's.
std::optional<StyleWrite> frame_style_write(std::uint16_t frame_key, FrameStyleValue value);
// A node's own entry as a frame value; none for a key outside the table, a
// removal or a value of another kind.
std::optional<FrameStyleValue> frame_value_of(std::uint16_t frame_key, const StyleWrite& write);

}  // namespace telso
