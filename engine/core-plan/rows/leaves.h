// The leaves fast path of a keyed list rendered by a region template: a
// touched row's new leaf values, packed into the list's row positions when
// they are the two position slots, else written into the rows' slots.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/core-plan/kept_rows.h"

namespace telso {

struct LeafSlot {
  std::uint8_t kind = 0;
  std::uint8_t flags = 0;
  std::uint16_t code = 0;
};

// The region's answer for the touched rows: `slots_per_row` descriptors and,
// per answered row, one value per slot.
struct LeavesAnswer {
  std::vector<LeafSlot> slots;
  std::uint32_t slots_per_row = 0;
  std::vector<double> values;
  std::uint32_t other_slots = 0;
  std::vector<std::vector<std::uint32_t>> row_slots;  // per row: indexes into the node's slots
  std::vector<std::uint64_t> changed_rows;
};

inline constexpr std::uint8_t kLeafSlotKind = 5;
inline constexpr std::uint16_t kLeafFirstCode = 22;
inline constexpr std::uint16_t kLeafSecondCode = 19;

// The new row positions, each entry moved by the answer's two position
// values; none when the answer is not made of whole 16-bit position slots.
std::optional<std::vector<RowPosition>> pack_leaf_deltas(std::span<const RowPosition> positions,
                                                         const LeavesAnswer& answer);

}  // namespace telso
