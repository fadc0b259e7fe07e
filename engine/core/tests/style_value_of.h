// A style value of one kind with the given parts, for tests.
#pragma once

#include <cstdint>

#include "engine/core/computed_style.h"

namespace telso {

inline StyleValue value_of(std::uint8_t kind, std::uint16_t payload = 0, std::uint32_t first = 0,
                           std::uint32_t second = 0, std::uint8_t small = 0) {
  StyleValue v;
  v.kind = kind;
  v.payload = payload;
  v.first = first;
  v.second = second;
  v.small = small;
  return v;
}

}  // namespace telso
