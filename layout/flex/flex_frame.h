// FlexFrame: the flex container's own axes. The run works in them, x along
// the container's inline axis and y along its block axis; fragments,
// placements, edges and overflow are physical. Every read of a child's
// fragment and every placement goes through here.
#pragma once

#include <cstdint>
#include <utility>

#include "layout/api/fragment.h"
#include "layout/block/box_sizes.h"

namespace telso::flex {

struct FlexFrame {
  std::uint8_t writing_mode = 0;

  constexpr bool vertical() const { return block::is_vertical(writing_mode); }
  // Modes 1 and 3 run the block axis from the right edge.
  constexpr bool block_from_right() const { return writing_mode == 1 || writing_mode == 3; }
  // A box of the other orientation: its inline axis is the container's
  // block axis.
  constexpr bool orthogonal(std::uint8_t child_writing_mode) const {
    return block::is_vertical(child_writing_mode) != vertical();
  }

  // A physical fragment's extent along the container's axis (0 inline,
  // 1 block).
  constexpr std::int32_t extent(const Fragment& f, int axis) const {
    return (axis == 0) != vertical() ? f.width : f.height;
  }
  // The physical size (width, height) of a box of the container's inline
  // and block extents.
  constexpr std::pair<std::int32_t, std::int32_t> physical_size(std::int32_t inline_size,
                                                                std::int32_t block_size) const {
    if (vertical()) return {block_size, inline_size};
    return {inline_size, block_size};
  }
  // The physical position of a box placed at (inline, block) in the border
  // box of the container, whose block extent is `container_block`; the
  // box's extents are `inline_size` and `block_size`.
  constexpr std::pair<std::int32_t, std::int32_t> physical_point(
      std::int32_t inline_pos, std::int32_t block_pos, std::int32_t block_size,
      std::int32_t container_block) const {
    if (!vertical()) return {inline_pos, block_pos};
    if (block_from_right())
      return {block::sub(block::sub(container_block, block_pos), block_size), inline_pos};
    return {block_pos, inline_pos};
  }
};

}  // namespace telso::flex
