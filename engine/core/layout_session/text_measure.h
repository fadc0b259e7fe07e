// Text on the layout seam: attaching a layout driver to the session, white
// space handling and one host measurement of a paragraph of styled runs,
// estimating a text box without a measurer, and a run's font record.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core-layout/host_text_measurer.h"
#include "engine/core-layout/layout_driver.h"
#include "engine/core/computed_style.h"
#include "engine/core/core_state.h"
#include "engine/core/text_font.h"

namespace telso {

// White-space modes (the keyword index of key 60).
enum class WhiteSpace : std::uint8_t { Normal = 0, PreWrap = 1, NoWrap = 2, PreLine = 3, Pre = 4 };

// Calls the new driver's set_button_mode, set_typography, set_root_font and
// (when the session has accepted metrics) set_environment, installs it and
// keeps the replaced driver's retired session at the front of the list.
// Answers whether a driver was replaced.
bool attach_layout_driver(CoreState& core, std::unique_ptr<LayoutDriver> driver, bool remeasure,
                          std::shared_ptr<TextMeasurement> typography);

// The runs' texts with white space handled by each run's mode, walked as
// one text; none when no run holds ASCII white space.
std::optional<std::vector<std::string>> collapse_white_space(
    std::span<const std::string_view> texts, std::span<const WhiteSpace> modes);

struct StyledRun {
  std::string_view text;
  WhiteSpace white_space = WhiteSpace::Normal;
  RunTextStyle style;
};

// The paragraph as the host receives it; attributes[7] is its mode byte.
struct MeasureParagraph {
  std::vector<StyledRun> runs;
  RunTextStyle style;
  std::uint32_t line_limit = 0;
  float metric = 0;
  std::uint8_t attributes[10] = {};
};

struct MeasureResult {
  bool ok = false;
  CoreStatus status = CoreStatus::Success;           // 24 when failed
  std::int32_t width = 0, height = 0, baseline = 0;  // 1/64 pt
  TelsoTextMetrics raw{0, 0, 0};
};

// One host call for the whole paragraph; `width` in points (infinity for no
// limit); the measure flag asks the host's variant measurement.
MeasureResult measure_runs(HostTextMeasurer& host, const MeasureParagraph& paragraph, float width,
                           bool measure_flag);

struct EstimateFont {
  std::int32_t spacing = 0;     // whole points
  std::uint32_t max_lines = 0;  // 0: none
  WhiteSpace white_space = WhiteSpace::Normal;
};
struct TextEstimate {
  bool ok = false;                                 // else 30 (an overflow)
  std::int32_t width = 0, height = 0, ascent = 0;  // 1/64 pt
};
// `line_height` and `available_width` in 1/64 pt.
TextEstimate estimate_text_box(std::string_view text, const std::optional<EstimateFont>& font,
                               std::int32_t line_height, std::int32_t available_width);

}  // namespace telso
