// CoreId, the generational identity of a core record, and the page
// arithmetic and counters that every core store shares.
#pragma once

#include <cstdint>
#include <limits>

namespace telso {

struct CoreId {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;

  // The node-identity key of the directory tries: generation << 32 | index.
  constexpr std::uint64_t identity_key() const {
    return (static_cast<std::uint64_t>(generation) << 32) | index;
  }
  friend constexpr bool operator==(CoreId, CoreId) = default;
};

// Node, slot and pool indices stay below this bound.
inline constexpr std::uint32_t kIndexLimit = 65536;

// Slot stores keep 64 records a page, shared pools 16 entries a page.
inline constexpr std::uint32_t kSlotPageSize = 64;
inline constexpr std::uint32_t kPoolPageSize = 16;

struct PagePosition {
  std::uint32_t page;
  std::uint32_t slot;
  friend constexpr bool operator==(PagePosition, PagePosition) = default;
};

constexpr PagePosition slot_position(std::uint32_t index) {
  return {index >> 6, index & 63};
}
constexpr PagePosition pool_position(std::uint32_t index) {
  return {index >> 4, index & 15};
}

// Counters never wrap: they stop at their largest value.
template <typename U>
constexpr U saturating_add(U a, U b) {
  const U max = std::numeric_limits<U>::max();
  return a > max - b ? max : static_cast<U>(a + b);
}

template <typename U>
constexpr U saturating_sub(U a, U b) {
  return a < b ? U{0} : static_cast<U>(a - b);
}

}  // namespace telso
