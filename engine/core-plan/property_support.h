// The support level of each node property key of the kernel schema: how the
// engine carries it as a generic node property, if it does.
#pragma once

#include <cstdint>

namespace telso {

// 1 flags, 2 whole numbers, 3 fractional numbers, 0 texts and values passed
// as written; 255 for a property the generic path does not carry.
inline constexpr std::uint8_t kUnsupportedProperty = 255;

std::uint8_t support_level(std::uint16_t key);

}  // namespace telso
