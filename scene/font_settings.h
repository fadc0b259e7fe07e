// A text run's OpenType feature and variation-axis settings, and their texts
// in the forms of font-feature-settings and font-variation-settings.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace telso {

struct FontFeature {
  std::uint32_t tag = 0;  // first character in the most significant byte
  std::uint32_t value = 0;
};
struct FontFeatureSettings {
  std::array<FontFeature, 16> entries{};
  std::uint8_t count = 0;
};

struct FontVariation {
  std::uint32_t tag = 0;
  float value = 0;
};
struct FontVariationSettings {
  std::array<FontVariation, 8> entries{};
  std::uint8_t count = 0;
};

// "normal", or `"liga", "ss01" 2`: a value of 1 is left out.
std::string font_features_text(const FontFeatureSettings& settings);
// "normal", or `"wght" 400, "wdth" 87.5`.
std::string font_variations_text(const FontVariationSettings& settings);

}  // namespace telso
