// FloatArea: one float of an exclusion set, the form in which block flow
// hands floats to its children and the layout tree interns them.
#pragma once

#include <cstdint>

namespace telso {

// A float's margin box in the coordinates of the box that holds the set
// (1/64 pt); side 1 left, 2 right.
struct FloatArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint8_t side = 1;
  friend bool operator==(const FloatArea&, const FloatArea&) = default;
};

}  // namespace telso
