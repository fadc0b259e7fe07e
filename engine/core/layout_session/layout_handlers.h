// The contract handlers that change layout input from outside the layout
// tree (viewport, root font, root size, environment), the sink through which
// the driver hands placements back, and the reader of a placement in points.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/core-layout/layout_driver.h"
#include "engine/core/core_state.h"

namespace telso {

// Each begins with the context's sticky status and the phase rule, logs the
// old value before a change and keeps a failure as the sticky status.
CoreStatus core_set_viewport_size(CoreCallContext& ctx, float width, float height);
CoreStatus core_set_root_font(CoreCallContext& ctx, std::span<const CoreId> nodes,
                              std::uint32_t font_a, std::uint32_t font_b);
// The size in 1/64 pt.
CoreStatus core_set_root_size(CoreCallContext& ctx, CoreId node, std::uint32_t width,
                              std::uint32_t height);
CoreStatus core_set_environment(CoreCallContext& ctx, const EnvironmentMetrics& record);

// Keeps each result in the node's layout record; results of nodes that no
// longer exist are dropped.
class CoreLayoutSink final : public LayoutSink {
 public:
  CoreLayoutSink(LayoutSeam& seam, DeltaLog& log) : seam_(seam), log_(log) {}
  CoreStatus report(const NodeLayoutRecord& result) override;

 private:
  LayoutSeam& seam_;
  DeltaLog& log_;
};

// A placement's rectangle in points: x, y, width, height.
std::array<float, 4> node_placement_rect(const NodeLayoutRecord& placement);

// Saves a node's layout record in the log before it changes.
void journal_layout_record(DeltaLog& log, std::uint32_t index, const SeamLayoutRecord& record);

}  // namespace telso
