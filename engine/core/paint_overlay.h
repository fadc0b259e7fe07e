// PaintOverlay: what paint evaluation answers for one node (colours, radii,
// transforms, press feedback, animations, shadows, tint and the rest of the
// painted look), every field absent or zero in a fresh overlay.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace telso {

// A light and a dark colour, RGBA each.
using ColourPair = std::uint64_t;

struct AnimationList {
  std::vector<std::array<std::uint64_t, 4>> entries;  // the animation owner's records
  std::uint32_t count = 0;
  std::uint8_t state = 2;  // 2: absent
};

struct Shadow {
  std::uint32_t flags = 0;
  ColourPair colour = 0;
  float offset_x = 0;
  float offset_y = 0;
  float blur = 0;
};

struct CornerRadius {
  float horizontal = 0;
  float vertical = 0;
};

// One cached entry of the plan's paint list, owning up to two buffers.
struct PaintCacheEntry {
  std::vector<std::uint8_t> first;
  std::vector<std::uint8_t> second;
};

// A side's value slot: set is 1 once a value was stored.
struct PaintSideValue {
  std::uint32_t set = 0;
  std::uint64_t value = 0;
};

// Paint fields the plan-state setters write; their meaning is the plan
// state's. Sides and corners are 0 to 3, the three slots 0 to 2.
struct PaintPlanFields {
  std::vector<PaintCacheEntry> entries;
  std::uint32_t state = 2;  // 2: the entry list is cleared
  std::uint32_t word = UINT32_MAX;
  std::array<std::uint8_t, 2> bytes = {255, 255};
  std::array<std::uint64_t, 2> code_range = {0, 0};
  std::array<PaintSideValue, 4> sides = {};
  std::array<std::array<float, 2>, 4> corner_pairs = {};
  std::array<std::array<std::int32_t, 2>, 4> side_pairs = {};
  std::array<std::int32_t, 3> slots = {};
};

struct PaintOverlay {
  std::array<std::optional<ColourPair>, 4> side_colours;  // top, right, bottom, left
  std::optional<std::int32_t> z_index;
  std::optional<float> opacity;
  std::optional<std::uint64_t> translate_z;
  std::optional<float> scale;
  std::optional<float> press_opacity;
  std::optional<float> press_opacity_target;
  std::optional<float> press_scale;
  AnimationList animations_a;
  AnimationList animations_b;
  std::vector<Shadow> shadows;
  std::vector<std::uint64_t> animation;  // the animation value's record
  std::uint32_t animation_count = 0;
  ColourPair background = 0;  // 0: none
  std::shared_ptr<const void> shared_reference;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> shared_slice;  // start, length
  std::array<CornerRadius, 4> corner_radii = {};  // top left, top right, bottom right, bottom left
  std::optional<std::uint64_t> flagged_value;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> translate;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> translate_percent;
  std::optional<ColourPair> glass_tint;
  std::optional<ColourPair> press_background;
  std::uint32_t accent_state = UINT32_MAX;  // all ones unset, 0 automatic, 2 colour
  ColourPair accent = 0;
  std::uint8_t tint_state = 255;  // 255 unset, 0 current colour, 1 colour
  ColourPair tint = 0;
  std::uint64_t object_fit = 0;
  float circle_radius = 0;
  float stroke_width = 0;
  float stroke_opacity = 0;
  std::optional<std::uint8_t> colour_scheme;
  std::uint64_t scroll_edge_effect = 0;
  std::uint8_t scroll_edge_hidden = 0;
  PaintPlanFields plan_fields;
};

}  // namespace telso
