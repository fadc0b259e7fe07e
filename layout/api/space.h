// Space: the question a box is laid out against (available sizes, bases,
// fixed sizes, fragmentation and exclusion data), interned by SpaceId.
#pragma once

#include <cstdint>
#include <optional>

#include "support/mix64.h"

namespace telso {

struct SpaceAvailable {
  enum class Kind : std::uint32_t { Definite = 0, MinContent = 1, MaxContent = 2 };
  Kind kind = Kind::MaxContent;
  std::int32_t value = 0;  // 1/64 pt, read only when Definite
  friend bool operator==(const SpaceAvailable&, const SpaceAvailable&) = default;
};

// A size fixed by the question; tag 2 is none, 0 or 1 a present size with
// the flag it carries.
struct SpaceFixed {
  static constexpr std::uint8_t kNone = 2;
  std::int32_t value = 0;
  std::uint8_t tag = kNone;
  bool present() const { return tag != kNone; }
  friend bool operator==(const SpaceFixed&, const SpaceFixed&) = default;
};

struct SpacePair {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  friend bool operator==(const SpacePair&, const SpacePair&) = default;
};

// Lengths are 1/64 pt. Fields 3, 4, 5, the clearance floor, the fragmentation
// offset and extent, and the two ranges form the extended part.
struct Space {
  std::optional<std::int32_t> inline_basis;
  std::optional<std::int32_t> block_basis;
  std::optional<std::uint32_t> fragmentation_marker;
  std::optional<std::uint32_t> exclusions;
  // In the box's own coordinates: the block position above which none of
  // its in-flow children that share its formatting context starts (set
  // below a cleared box, and passed down to the boxes inside it).
  std::optional<std::int32_t> clearance_floor;
  std::optional<std::uint32_t> second_value;
  SpaceAvailable inline_available;
  SpaceAvailable block_available;
  SpaceFixed fixed_inline;
  SpaceFixed fixed_block;
  std::int32_t fragmentation_offset = 0;
  std::int32_t fragmentation_extent = 0;
  std::uint64_t measure_key = 0;
  std::optional<SpacePair> fragmentation_range;
  std::optional<SpacePair> inline_range;
  bool ignore_preferred_inline = false;
  bool ignore_preferred_block = false;
  bool ignore_inline_limits = false;
  bool ignore_block_limits = false;
  std::uint8_t direction = 0;
  std::uint8_t writing_mode = 0;  // 0 horizontal
  std::uint8_t root_marker = 0;   // 1 in the spaces of layout roots
  // Set: leaves copy neither the fragmentation end nor the exclusions.
  bool leaves_drop_fragmentation = false;

  bool has_extended_part() const {
    return fragmentation_offset != 0 || fragmentation_extent != 0 || fragmentation_range ||
           fragmentation_marker || exclusions || clearance_floor || inline_range || second_value;
  }
  friend bool operator==(const Space&, const Space&) = default;
};

// Every store interns this space first: both axes max-content, nothing
// fixed, everything else zero.
inline Space default_space() {
  return Space{};
}

// The 64-bit finaliser applied after folding a space into the hash state.
constexpr std::uint64_t space_finish(std::uint64_t x) {
  return support::mix64(x);
}

}  // namespace telso
