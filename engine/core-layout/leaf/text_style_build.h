// The text style record the driver gives a text node's layout node (and the
// host's inline measurement) from its computed style: line height, font
// family code, size, weight, the key 58 length and the wrapping bytes.
#pragma once

#include <cstdint>

#include "engine/core-layout/attributed_run.h"
#include "engine/core/computed_style.h"
#include "layout/api/leaf_record.h"

namespace telso {

// A font family keyword index and its flag byte as the record's code: the
// generic families (3 to 7) as codes 1, 1, 2, 2, 3 with every higher bit
// set (bit 3 too with the flag), the system families (0 to 2) as 0 (or 8
// with the higher bits set, with the flag), named families in the low 16
// bits under 0xFFFC (0xFFFD with the flag).
std::int32_t font_family_code(std::uint16_t index, std::uint8_t flag);

LeafRecord text_style_build(const ComputedStyle& style, std::uint32_t kind);

// A run child's record: its parent's, with the run's line height (when
// finite and above zero), family (unless index and flag are 0), size, weight
// (unless 0) and key 58 length (when finite and not zero).
LeafRecord run_metrics(const AttributedRun& run, const LeafRecord& parent);

}  // namespace telso
