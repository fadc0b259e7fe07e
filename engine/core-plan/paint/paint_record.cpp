/*
 * Writes single slots of the plan's paint fields and drops their cached entries. Each setter
 * checks its index against the array's size before writing, so a bad index stops at the check
 * instead of touching neighbouring memory.
 */
#include "engine/core-plan/paint/paint_record.h"

#include "support/check.h"

namespace telso {

namespace {
constexpr std::uint32_t kClearedList = 2;
}  // namespace

void set_side_value(PaintPlanFields& fields, std::uint64_t value, std::uint32_t side) {
  support::expect(side < fields.sides.size(), "paint side index below 4");
  fields.sides[side] = {1, value};
}

void set_corner_scaled(PaintPlanFields& fields, std::array<float, 2> scale, std::uint32_t corner,
                       const TextRunFont& font) {
  support::expect(corner < fields.corner_pairs.size(), "paint corner index below 4");
  // A zero float size means unset, and the integer size counts 64ths of a point: 1024 gives 16
  // points, and a scale of 0.5 then a radius of 8.
  const float size =
      font.size_points != 0.0f ? font.size_points : static_cast<float>(font.size) * 0.015625f;
  const float radius = size * scale[0];
  fields.corner_pairs[corner] = {radius, radius};
}

void set_side_pair(PaintPlanFields& fields, std::int32_t value, std::uint32_t side) {
  support::expect(side < fields.side_pairs.size(), "paint side pair index below 4");
  fields.side_pairs[side] = {value, value};
}

void set_triple_slot(PaintPlanFields& fields, std::int32_t value, std::uint32_t index) {
  support::expect(index < fields.slots.size(), "paint slot index below 3");
  fields.slots[index] = value;
}

void reset_paint_cache(std::array<std::uint64_t, 2> code_range, PaintPlanFields& fields) {
  fields.code_range = code_range;
  // The code range above is stored even when the list is already cleared.
  if (fields.state == kClearedList) return;
  fields.entries.clear();
  // clear() alone keeps the capacity, so this asks for the memory back.
  fields.entries.shrink_to_fit();
  fields.state = kClearedList;
}

}  // namespace telso
