// Re-reading a node's own inset entries (keys 19 to 22) into its computed
// style, without a restyle of its subtree.
#pragma once

#include <cstdint>

#include "engine/core-layout/layout_driver.h"
#include "engine/core/core_state.h"

namespace telso {

// Sides of `restyle_node_insets`, one bit each.
namespace inset_side {
inline constexpr std::uint8_t kTop = 1;     // key 19
inline constexpr std::uint8_t kRight = 2;   // key 20
inline constexpr std::uint8_t kBottom = 4;  // key 21
inline constexpr std::uint8_t kLeft = 8;    // key 22
}  // namespace inset_side

// Writes the node's own mode-0 entry of each side named in `sides` into a
// copy of its computed style: 31 for a node that is not live, 29 for a side
// without such an entry or with an unset length. When the four insets
// come out as they were nothing changes; otherwise the driver (when given)
// is told through its mount, the new style interned and stored with the
// node record journalled, and the seam marked dirty.
CoreStatus restyle_node_insets(CoreState& core, CoreId node, std::uint8_t sides,
                               LayoutDriver* driver);

}  // namespace telso
