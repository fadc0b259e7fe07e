// HostTextMeasurer: measures text through the host's callback. MeasureInput
// is the one request the engine side builds for it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core-layout/telso_text.h"
#include "scene/font_settings.h"

namespace telso {


struct RunTextStyle {
  std::uint32_t line_height_set = 0;
  float line_height = 0;
  float font_size = 0;
  float second_metric = 0;
  FontVariation variations[8];
  std::uint8_t variation_count = 0;
  float letter_spacing = 0;
  FontFeature features[16];
  std::uint8_t feature_count = 0;
  std::uint16_t weight = 0;
  std::uint16_t family = 0;
  std::uint8_t slant = 0;
  std::uint8_t b1 = 0, b2 = 0, numeric = 0, b4 = 0;
};

struct MeasureRun {
  std::string_view text;
  RunTextStyle style;
};

struct MeasureInput {
  // 0 a definite width, 1 max-content, other values min-content.
  std::uint32_t sizing_mode = 0;
  float width = 0;  // points, for mode 0
  std::vector<MeasureRun> runs;
  RunTextStyle paragraph;
  std::uint32_t line_limit = 0;
  float paragraph_metric = 0;
  std::uint8_t attributes[10] = {};  // p0..p9; p7 is the white-space mode
};

// The three operations differ only in the variant flag they pass (0, 1, 0).
class HostTextMeasurer {
 public:
  virtual ~HostTextMeasurer() = default;
  virtual TelsoTextMetrics measure(const MeasureInput& input) = 0;
  virtual TelsoTextMetrics measure_variant(const MeasureInput& input) = 0;
  virtual TelsoTextMetrics measure_repeat(const MeasureInput& input) = 0;
};

}  // namespace telso
