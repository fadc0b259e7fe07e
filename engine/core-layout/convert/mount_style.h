// The mount style build: the pair of shared records a layout node carries
// (a copy of the computed style and the converted LayoutStyle), with the
// covered style, the safe-area record kept in step, modal sizing, safe-area
// amounts and the overflow pair normalised.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/computed_style.h"
#include "engine/core/core_id.h"
#include "engine/core/core_status.h"
#include "layout/api/ids.h"
#include "layout/api/layout_style.h"
#include "support/result.h"

namespace telso {

class CoreLayoutDriver;
class LayoutStore;

struct MountStyle {
  std::shared_ptr<const ComputedStyle> computed;
  std::shared_ptr<const LayoutStyle> layout;
};

// The layout style of a covered node: display none, every other field the
// plain default.
const std::shared_ptr<const LayoutStyle>& covered_layout_style();

// `modal_width` and `modal_height` (1/64 pt) are read for mount kinds 13
// and 22 only.
support::Result<MountStyle, CoreStatus> build_mount_style(CoreLayoutDriver& driver, CoreId node,
                                                          std::uint32_t kind,
                                                          const ComputedStyle& style,
                                                          std::int32_t modal_width,
                                                          std::int32_t modal_height);

// Gives the layout node the new style unless it equals the current one
// (`layout_style_eq`); answers whether it was set.
bool restyle_layout_node(LayoutStore& store, NodeKey node,
                         std::shared_ptr<const LayoutStyle> style);

}  // namespace telso
