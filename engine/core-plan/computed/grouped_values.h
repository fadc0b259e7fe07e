// Grouped custom properties: the fixed "-telso-grouped-..." names that stand
// for the metrics and colours of a grouped list, resolved per grouped style.
#pragma once

#include <cstdint>

#include "engine/core/paint_value.h"
#include "plan/value.h"

namespace telso {

inline constexpr std::uint8_t kGroupedStyles = 6;

// Kind 255 when the value is not a grouped name listed for the property
// (a style property id), for a precomputed binding and for a style past 5.
ComputedValue resolve_grouped_value(std::uint16_t property, bool precomputed, const Value& value,
                                    std::uint8_t grouped_style);

}  // namespace telso
