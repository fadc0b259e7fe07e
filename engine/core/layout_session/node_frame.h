// A node's frame as layout last placed it, and its text-run style record,
// read without side effects.
#pragma once

#include <array>
#include <optional>

#include "engine/core/core_state.h"
#include "engine/core/layout_session/text_run_style.h"

namespace telso {

// The node's text-run style record from its layout record and its computed
// style; none for a node without a live store record or layout record of
// that generation.
std::optional<TextRunStyle> core_node_style_record(const CoreState& core, CoreId node);

// In points. A placed node's box is its placement (origin, width and height),
// with the six leading words of its box side record as metrics when it has
// one; an unplaced node has only its origin.
struct NodeFrameRecord {
  bool valid = false;
  std::array<float, 6> metrics = {0, 0, 0, 0, 0, 0};
  double width = 0;
  double height = 0;
  float x = 0;
  float y = 0;
};
NodeFrameRecord node_frame_record(const CoreState& core, CoreId node);

}  // namespace telso
