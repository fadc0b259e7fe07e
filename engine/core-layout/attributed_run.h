// AttributedRun: one styled stretch of a text node's text, as the engine
// hands a node's runs to the layout driver (`LayoutDriver::set_text_runs`).
// Run children, glyph runs and the measurer with runs read these fields.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace telso {

struct AttributedRun {
  std::string text;                  // UTF-8, owned
  std::optional<float> line_height;  // points
  float font_size = 16.0f;           // points
  std::uint16_t font_family = 0;     // keyword index (0 = the parent's family)
  std::uint8_t family_flags = 0;
  std::uint8_t extra = 0;  // the engine's; only compared
  float key_58 = 0.0f;     // the key 58 number, points
  std::uint32_t style_value = 0;
  std::uint16_t font_weight = 0;  // 0 = the parent's weight
  std::uint8_t flags = 0;
};

// A run's size is finite and above zero; its line height, when it has one,
// finite and not negative (negative zero passes); its key 58 number finite.
inline bool attributed_run_valid(const AttributedRun& run) {
  if (!std::isfinite(run.font_size) || !(run.font_size > 0.0f)) return false;
  if (run.line_height && (!std::isfinite(*run.line_height) || *run.line_height < 0.0f))
    return false;
  return std::isfinite(run.key_58);
}

// Floats compare as numbers; a line height only where both runs have one,
// and both must agree on having one.
inline bool attributed_runs_equal(std::span<const AttributedRun> a,
                                  std::span<const AttributedRun> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const AttributedRun& x = a[i];
    const AttributedRun& y = b[i];
    if (x.line_height.has_value() != y.line_height.has_value()) return false;
    if (x.line_height && *x.line_height != *y.line_height) return false;
    if (x.text != y.text || x.font_size != y.font_size || x.font_family != y.font_family ||
        x.family_flags != y.family_flags || x.extra != y.extra || x.key_58 != y.key_58 ||
        x.style_value != y.style_value || x.font_weight != y.font_weight || x.flags != y.flags)
      return false;
  }
  return true;
}

}  // namespace telso
