/*
 * Turns a region's leaf answer into 16-bit offsets from the positions a list already holds, or
 * declines with an empty optional. The slot layout is checked first, then every value is narrowed,
 * and only then are rows paired and subtracted, so one unusable value rejects the whole answer.
 */
#include "engine/core-plan/rows/leaves.h"

#include <cmath>
#include <limits>

namespace telso {
namespace {

std::optional<std::int16_t> as_int16(double value) {
  if (!std::isfinite(value) || value != std::trunc(value)) return std::nullopt;
  // The range test comes before the cast because converting an out-of-range double to an integer
  // is undefined.
  if (value < std::numeric_limits<std::int16_t>::min() ||
      value > std::numeric_limits<std::int16_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int16_t>(value);
}

std::optional<std::int16_t> difference(std::int16_t value, std::int16_t base) {
  // Subtracts as int so the result cannot wrap: 30000 - (-10000) gives 40000, above 32767, and is
  // refused.
  const int d = int{value} - int{base};
  if (d < std::numeric_limits<std::int16_t>::min() || d > std::numeric_limits<std::int16_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int16_t>(d);
}

}  // namespace

std::optional<std::vector<RowPosition>> pack_leaf_deltas(std::span<const RowPosition> positions,
                                                         const LeavesAnswer& answer) {
  const std::size_t per_row = answer.slots_per_row;
  if (answer.other_slots != 0 || per_row == 0 || answer.slots.size() != per_row) return std::nullopt;
  for (const LeafSlot& slot : answer.slots) {
    if (slot.kind != kLeafSlotKind || (slot.flags & 1) != 0 ||
        (slot.code != kLeafFirstCode && slot.code != kLeafSecondCode)) {
      return std::nullopt;
    }
  }
  std::vector<std::int16_t> values;
  values.reserve(answer.values.size());
  for (const double value : answer.values) {
    const auto v = as_int16(value);
    if (!v) return std::nullopt;
    values.push_back(*v);
  }
  const std::size_t rows = std::min(positions.size(), values.size() / per_row);
  std::vector<RowPosition> out;
  out.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    std::optional<std::int16_t> first, second;
    for (std::size_t s = 0; s < per_row; ++s) {
      const std::int16_t value = values[i * per_row + s];
      if (answer.slots[s].code == kLeafFirstCode) first = value;
      if (answer.slots[s].code == kLeafSecondCode) second = value;
    }
    // A layout may repeat one code and lack the other; its rows have no full pair, so the answer
    // is declined.
    if (!first || !second) return std::nullopt;
    const auto a = difference(*first, positions[i].first);
    const auto b = difference(*second, positions[i].second);
    if (!a || !b) return std::nullopt;
    out.push_back(RowPosition{positions[i].index, *a, *b});
  }
  return out;
}

}  // namespace telso
