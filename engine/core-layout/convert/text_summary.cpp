/*
 * Collects a style's text entries into one comparable struct. An entry that is absent or of
 * another kind leaves its field at the default, and a style with no usable entry gives nullopt.
 */
#include "engine/core-layout/convert/text_summary.h"

#include "engine/core-layout/convert/style_conversion.h"
#include "engine/core/style_ir/style_value_kinds.h"

namespace telso {

namespace {

// Sets the top bit of the key: 58 (0x3A) becomes 0x803A.
constexpr std::uint16_t entry(std::uint16_t key) {
  return static_cast<std::uint16_t>(0x8000 | key);
}

}  // namespace

std::optional<TextSummary> text_summary(const ComputedStyle& style) {
  TextSummary summary;
  bool present = false;
  const auto keyword = [&](std::uint16_t key, std::uint8_t& out, std::uint8_t add = 0) {
    const StyleValue* v = style_entry(style, entry(key));
    if (!v || !is_kind(*v, StyleKind::Keyword)) return false;
    out = static_cast<std::uint8_t>(v->payload + add);
    present = true;
    return true;
  };
  if (const StyleValue* v = style_entry(style, entry(58)); v && is_kind(*v, StyleKind::Number)) {
    summary.key_58 = first_float(*v);
    present = true;
  }
  if (const StyleValue* v = style_entry(style, entry(59)); v && is_kind(*v, StyleKind::Integer)) {
    summary.line_clamp = v->first;
    present = true;
  }
  keyword(60, summary.white_space);
  keyword(61, summary.text_overflow);
  keyword(68, summary.overflow_wrap);
  // Stored plus one, so an explicit keyword 0 reads as 1 and differs from an unset 0.
  keyword(69, summary.hyphens, 1);
  keyword(70, summary.text_wrap_style);
  // The test is on presence, not value: key 85 set to 0 still hides key 86.
  if (!keyword(85, summary.flags)) {
    std::uint8_t shifted = 0;
    if (keyword(86, shifted)) summary.flags = static_cast<std::uint8_t>(shifted << 2);
  }
  keyword(71, summary.text_transform);
  if (!present) return std::nullopt;
  return summary;
}

}  // namespace telso
