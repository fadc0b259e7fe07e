// The per-side setters of the plan's paint fields and the reset of its
// cached entry list.
#pragma once

#include <array>
#include <cstdint>

#include "engine/core/paint_overlay.h"
#include "engine/core/text_font.h"

namespace telso {

// Stores {1, value} in side slot `side`.
void set_side_value(PaintPlanFields& fields, std::uint64_t value, std::uint32_t side);
// Both halves of corner pair `corner`: the font's stated size (its float,
// else its 1/64-point size) times the first component of `scale`.
void set_corner_scaled(PaintPlanFields& fields, std::array<float, 2> scale, std::uint32_t corner,
                       const TextRunFont& font);
// Both halves of side pair `side`.
void set_side_pair(PaintPlanFields& fields, std::int32_t value, std::uint32_t side);
void set_triple_slot(PaintPlanFields& fields, std::int32_t value, std::uint32_t index);

// Stores the code range; unless the entry list is already cleared (state
// 2), frees its entries and marks it cleared.
void reset_paint_cache(std::array<std::uint64_t, 2> code_range, PaintPlanFields& fields);

}  // namespace telso
