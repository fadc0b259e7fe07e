/*
 * Translates between frame values and core style writes, one table row fixing both the frame kind
 * and the core kind of a key. Writing checks the frame kind and the number's range; reading checks
 * the core kind, and a mismatch gives no value in either direction.
 */
#include "engine/core-plan/adapters/frame_style_keys.h"

namespace telso {

const FrameStyleKeyRow* frame_style_key_row(std::uint16_t frame_key) {
  for (const FrameStyleKeyRow& row : kFrameStyleKeyTable) {
    if (row.frame_key == frame_key) return &row;
  }
  return nullptr;
}

std::optional<StyleWrite> frame_style_write(std::uint16_t frame_key, FrameStyleValue value) {
  const FrameStyleKeyRow* row = frame_style_key_row(frame_key);
  if (row == nullptr || row->frame_kind != value.kind) return std::nullopt;
  StyleWrite write;
  switch (row->kind) {
    case StyleKind::Length:
      write.value = length_value(value.value);
      break;
    case StyleKind::Keyword:
      // Checked before narrowing, since 65537 would otherwise be written as keyword 1.
      if (value.value < 0 || value.value > 0xFFFF) return std::nullopt;
      write.value = keyword_value(static_cast<std::uint16_t>(value.value));
      break;
    case StyleKind::DisplayKeyword:
      if (value.value < 0 || value.value > 0xFF) return std::nullopt;
      write.value = small_value(StyleKind::DisplayKeyword, static_cast<std::uint8_t>(value.value));
      break;
    case StyleKind::Auto:
      // Auto carries no number, so the frame's value is dropped here whatever it was.
      write.value = style_value(StyleKind::Auto);
      break;
    default:
      return std::nullopt;
  }
  return write;
}

std::optional<FrameStyleValue> frame_value_of(std::uint16_t frame_key, const StyleWrite& write) {
  const FrameStyleKeyRow* row = frame_style_key_row(frame_key);
  // A removal is refused before its value is looked at, since it holds none to translate.
  if (row == nullptr || write.mode == kStyleWriteRemove || !is_kind(write.value, row->kind))
    return std::nullopt;
  FrameStyleValue out{row->frame_kind, 0};
  switch (row->kind) {
    case StyleKind::Length:
      out.value = static_cast<std::int32_t>(write.value.first);
      break;
    case StyleKind::Keyword:
      out.value = write.value.payload;
      break;
    case StyleKind::DisplayKeyword:
      out.value = write.value.small;
      break;
    default:
      // Auto ends up here and keeps the 0 set above.
      break;
  }
  return out;
}

}  // namespace telso
