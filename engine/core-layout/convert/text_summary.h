// The text summary of a computed style: the text-layout entries a measurer
// reads (spacing, line clamp, wrapping, hyphens, transform), gathered from
// the style's sorted entries so two styles' texts can be compared at once.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/core/computed_style.h"

namespace telso {

struct TextSummary {
  float key_58 = 0.0f;  // points
  std::uint32_t line_clamp = 0;
  std::uint8_t white_space = 0;
  std::uint8_t text_overflow = 0;
  std::uint8_t overflow_wrap = 0;
  std::uint8_t hyphens = 0;  // the keyword plus one
  std::uint8_t text_wrap_style = 0;
  std::uint8_t flags = 0;  // key 85's keyword, else key 86's shifted left by 2
  std::uint8_t text_transform = 0;
  friend bool operator==(const TextSummary&, const TextSummary&) = default;
};

// None when the style sets none of these entries with its expected kind.
std::optional<TextSummary> text_summary(const ComputedStyle& style);

}  // namespace telso
