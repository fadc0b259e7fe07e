// Conversions between host points (32-bit floats) and the layout's 1/64 pt
// integers: lengths, the viewport record, window insets and box geometry.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace telso {

// Top, right, bottom, left.
using Insets64 = std::array<std::int32_t, 4>;
using InsetsPoints = std::array<float, 4>;

struct ViewportGeometry {
  bool valid = false;
  std::int32_t width = 0;   // 1/64 pt
  std::int32_t height = 0;  // 1/64 pt
  Insets64 insets = {0, 0, 0, 0};
  std::uint8_t flag = 0;  // the caller's
  std::uint32_t reserved[3] = {0, 0, 0};
  friend bool operator==(const ViewportGeometry&, const ViewportGeometry&) = default;
};

// Four lengths in points to 1/64 pt, halves rounded away from zero; nothing
// when any is negative, not finite or at 2^31 units or more.
std::optional<std::array<std::int32_t, 4>> scaled_length_64(const std::array<float, 4>& points);

ViewportGeometry viewport_from_points(float width, float height, const InsetsPoints& insets,
                                      std::uint8_t flag);

// Insets measured against the screen, as seen by a window at (x, y) of the
// given size; everything in 1/64 pt, results never below 0.
Insets64 deflate_insets(std::int64_t screen_width, std::int64_t screen_height,
                        const Insets64& insets, std::int64_t x, std::int64_t y,
                        std::int64_t window_width, std::int64_t window_height);

// A laid-out box's own geometry in 1/64 pt; kind 255 marks an empty record.
struct BoxGeometry {
  std::uint8_t kind = 255;
  Insets64 insets = {0, 0, 0, 0};
  std::int32_t offset_x = 0, offset_y = 0;
  std::int32_t visible_width = 0, visible_height = 0;
  std::int32_t content_width = 0, content_height = 0;
};

struct BoxPoints {
  InsetsPoints insets = {0, 0, 0, 0};
  float offset_x = 0, offset_y = 0;
  float width = 0, height = 0;
  double overflow_x = 0, overflow_y = 0;
  friend bool operator==(const BoxPoints&, const BoxPoints&) = default;
};

// `width` and `height` (1/64 pt) stand for the visible and content size of a
// box without geometry.
BoxPoints box_insets_points(std::int32_t width, std::int32_t height,
                            const std::optional<BoxGeometry>& geometry);

}  // namespace telso
