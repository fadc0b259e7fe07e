// The two records the engine hands the layout driver about a node's sides
// (`LayoutDriver::set_side_record`): the side record that edge-relative
// lengths propagate, and the inset container record of a node whose
// descendants are inset from its edges.
#pragma once

#include <cstdint>
#include <optional>

namespace telso {

struct SideRecord {
  static constexpr std::uint32_t kRemove = 2;
  std::uint32_t value_a = 0;
  std::uint32_t tag = kRemove;  // 0 or 1; 2 removes the node's record
  std::uint32_t value_b = 0;
  friend bool operator==(const SideRecord&, const SideRecord&) = default;
};

struct SideInset {
  std::uint32_t applies = 0;
  std::int32_t inset = 0;  // 1/64 pt
  friend bool operator==(const SideInset&, const SideInset&) = default;
};

struct InsetContainerRecord {
  static constexpr std::uint32_t kRemove = 2;
  std::uint32_t container_word = kRemove;  // 2 removes the node's record
  std::int32_t left_edge = 0;              // 1/64 pt
  std::int32_t right_edge = 0;
  SideInset sides[4];       // top, right, bottom, left
  std::uint16_t flags = 0;  // the high byte selects sides (bits 0-3) and the keyboard (0x10)
  std::optional<std::int32_t> keyboard;
  friend bool operator==(const InsetContainerRecord&, const InsetContainerRecord&) = default;
};

}  // namespace telso
