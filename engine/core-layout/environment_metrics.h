// EnvironmentMetrics: the facts of the window layout depends on (safe area,
// viewport, regions, fold, keyboard, window and screen insets), in the fixed
// 244-byte form the layout driver receives; and NodeLayoutRecord, what a
// flush reports for one node.
#pragma once

#include <cstddef>
#include <cstdint>

namespace telso {

struct MetricsRect {
  float x = 0, y = 0, width = 0, height = 0;
};

// Tag 1: present. In the window insets, tag 2 means neither inset record is
// present.
struct MetricsInsets {
  std::uint32_t tag = 0;
  float values[4] = {0, 0, 0, 0};
};

struct EnvironmentMetrics {
  float safe_area[4] = {0, 0, 0, 0};
  float viewport_width = 0;
  float viewport_height = 0;
  std::uint8_t region_flag = 0;  // bit 0: region values present
  std::uint8_t pad_a[3] = {0, 0, 0};
  float region[20] = {};
  std::uint8_t fold_posture = 0;  // 0 continuous, 1 folded
  std::uint8_t fold_columns = 1;
  std::uint8_t fold_rows = 1;
  std::uint8_t pad_b = 0;
  float fold_hinge[4] = {0, 0, 0, 0};
  std::uint8_t fold_segment_count = 0;  // 0 for a 1 x 1 grid, else columns x rows
  std::uint8_t pad_c[3] = {0, 0, 0};
  MetricsRect fold_segments[4];
  float keyboard_height = 0;
  float keyboard_gap = 0;
  MetricsInsets window_insets;
  MetricsInsets screen_insets;
};
static_assert(sizeof(EnvironmentMetrics) == 244);
static_assert(offsetof(EnvironmentMetrics, region) == 28);
static_assert(offsetof(EnvironmentMetrics, fold_hinge) == 112);
static_assert(offsetof(EnvironmentMetrics, fold_segments) == 132);
static_assert(offsetof(EnvironmentMetrics, keyboard_height) == 196);
static_assert(offsetof(EnvironmentMetrics, window_insets) == 204);
static_assert(offsetof(EnvironmentMetrics, screen_insets) == 224);

struct NodeLayoutRecord {
  std::uint32_t side_tag = 2;  // 2: no box side record
  std::uint32_t side_words[11] = {};
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  std::int32_t x = 0, y = 0, width = 0, height = 0;  // 1/64 pt
  std::int32_t first_baseline = 0;
  std::int32_t report_value = 0;  // 1/64 pt
  std::uint8_t placed = 0;
  friend bool operator==(const NodeLayoutRecord&, const NodeLayoutRecord&) = default;
};

}  // namespace telso
