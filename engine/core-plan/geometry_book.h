// GeometryBook: the session's settled geometry resources (where named
// elements lie, how insets and the keyboard reach into them), with the
// ElementGeometry facts each entry holds and the GeometryViewport elements
// are measured in. Lengths are 1/64 point unless a field says points.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

// A shared list of native containers presenting an element, with its length.
struct NativeChain {
  std::shared_ptr<const std::vector<Value>> items;
  std::uint64_t length = 0;
};

using InsetSet = std::array<std::int32_t, 4>;  // top, right, bottom, left

struct GeometryViewport {
  enum class Kind : std::uint32_t { Plain = 0, WithKeyboard = 1, None = 2 };
  Kind kind = Kind::None;
  std::int32_t keyboard_height = 0;  // for WithKeyboard
  bool side_insets_present = false;
  std::int32_t side_left = 0;
  std::int32_t side_right = 0;
  bool extra_insets_present = false;
  std::array<InsetSet, 5> extra_insets{};
  std::int32_t width = 0;
  std::int32_t height = 0;
  InsetSet safe_area{};
  bool window = false;  // the window's own viewport
};

// The report a settling turn carried over, as four floats and the node
// revision it was taken at.
struct CarriedReport {
  bool present = false;
  std::uint32_t node_revision = 0;
  std::array<float, 4> values{};
};

// Absent parts are all zero.
struct ElementGeometry {
  bool frame_present = false;
  std::array<double, 4> frame{};  // x, y, width, height in points, relative to the viewport
  bool keyboard_present = false;
  std::array<std::int32_t, 4> keyboard{};   // x (0), y, width, height in the viewport
  std::int32_t keyboard_overlap = 0;        // with the element's bottom edge
  std::optional<NativeChain> native_chain;  // native-chain resources only
  std::uint64_t epoch = 0;                  // when the entry last changed
  bool inset_overlaps_present = false;
  InsetSet inset_overlaps{};
  bool extra_overlaps_present = false;
  std::array<InsetSet, 5> extra_overlaps{};
  bool side_overlaps_present = false;
  InsetSet side_overlaps{};  // top and bottom always 0
  bool carried_present = false;
  std::array<float, 4> carried{};
};

struct GeometryEntry {
  ElementGeometry facts;
  CarriedReport carried;
  Value value;  // what the admit hook answered for the facts
  bool found = false;
  std::uint32_t node = 0;
  std::uint32_t generation = 0;
  std::uint8_t kept_byte = 0;  // settling keeps it from the previous entry
};

// Turns a resource row's facts into the resource's value; answers a value
// for every facts record.
using GeometryAdmitHook =
    std::function<Value(const Plan& plan, std::uint64_t resource_row, const ElementGeometry&)>;

struct GeometryBook {
  std::map<std::uint64_t, GeometryEntry> entries;  // by resource row
  std::uint64_t epoch = 0;                         // of the last settling turn that committed
  GeometryAdmitHook admit;
};

// A node a native container presents: its chain, the insets applied to it,
// the host's own viewport and its chrome state.
struct NativeHostEntry {
  std::optional<NativeChain> chain;
  InsetSet applied_insets{};
  GeometryViewport viewport;  // kind None when the host has none
  std::uint8_t flags = 0;
  std::uint8_t keyboard_avoid = 0;  // bit 0: the keyboard pushes the bottom inset up
  std::uint8_t chrome_state = 0;    // 0, 1 or 2
  // Sides never applied: bit 0 top, 1 right, 2 bottom, 3 left, 4 keyboard.
  std::uint8_t inset_mask = 0;
};

}  // namespace telso
