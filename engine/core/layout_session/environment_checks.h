// The host's environment facts checked before the core takes them: the
// viewport fold and the whole environment metrics record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/core-layout/environment_metrics.h"

namespace telso {

// The viewport fold as the host reports it.
struct ViewportFold {
  std::uint8_t posture = 0;  // 0 continuous, 1 folded
  std::uint8_t columns = 1;
  std::uint8_t rows = 1;
  std::array<float, 4> hinge = {0, 0, 0, 0};
  std::uint8_t segment_count = 0;
  std::array<MetricsRect, 4> segments = {};
};

// The fold's byte form: posture, columns, rows, a pad byte, four f32 hinge
// numbers, the segment count and three pad bytes, then 16-byte segments
// (x, y, width, height). None when the bytes end before a segment the count
// names (at most four are read).
std::optional<ViewportFold> viewport_fold_from_bytes(std::span<const std::uint8_t> bytes);

ViewportFold viewport_fold_of(const EnvironmentMetrics& metrics);

// None when valid, else the message of the first rule broken.
std::optional<std::string_view> validate_viewport_fold(const ViewportFold& fold);
std::optional<std::string_view> validate_environment(const EnvironmentMetrics& metrics);

}  // namespace telso
