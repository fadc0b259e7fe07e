/*
 * Turns a node's stored placement, kept in 1/64 points, into a frame in points. The frame starts
 * from the text-run style record, which supplies the origin and extent, and then consults the
 * layout record to learn whether the node was placed and which side record it has. The core is
 * only read, and layout is not flushed.
 */
#include "engine/core/layout_session/node_frame.h"

#include <algorithm>
#include <bit>

#include "engine/core/store/core_store.h"

namespace telso {
namespace {

// Records lie in pages of 64, so index 130 is entry 2 of page 2. A record left by an earlier
// generation of the slot reads as none.
const SeamLayoutRecord* layout_record(const LayoutSeam& seam, CoreId node) {
  const std::size_t page = node.index / 64;
  if (page >= seam.layout_records.size() || !seam.layout_records[page]) return nullptr;
  const SeamLayoutRecord& r = seam.layout_records[page]->records[node.index % 64];
  return r.live() && r.generation == node.generation ? &r : nullptr;
}

float points(std::int64_t sixty_fourths) {
  return static_cast<float>(sixty_fourths) / 64.0f;
}

}  // namespace

std::optional<TextRunStyle> core_node_style_record(const CoreState& core, CoreId node) {
  if (!core.store) return std::nullopt;
  const NodeRecord* record = live_node(*core.store, node);
  if (record == nullptr) return std::nullopt;
  // Stands in for a node with no computed style; static, so it is built once and shared by later
  // calls.
  static const ComputedStyle kDefault;
  return text_run_style(core.seam, node, record->computed ? *record->computed : kDefault);
}

NodeFrameRecord node_frame_record(const CoreState& core, CoreId node) {
  const std::optional<TextRunStyle> style = core_node_style_record(core, node);
  if (!style) return {};
  NodeFrameRecord frame;
  frame.valid = true;
  frame.x = points(style->placement[0]);
  frame.y = points(style->placement[1]);
  // The dereference relies on core_node_style_record having answered none for a node without a
  // live layout record of its generation.
  const NodeLayoutRecord& placed = layout_record(core.seam, node)->last_result;
  if (placed.placed == 0) return frame;
  const std::int64_t x0 = style->placement[0], y0 = style->placement[1];
  const std::int64_t x1 = x0 + style->placement[2], y1 = y0 + style->placement[3];
  // Negative extents become 0, and the division is done in double: 160 gives 2.5 points, -64 gives
  // 0.
  frame.width = std::max<std::int64_t>(x1 - x0, 0) / 64.0;
  frame.height = std::max<std::int64_t>(y1 - y0, 0) / 64.0;
  // With tag 2 the side words are not read and the metrics stay 0.
  if (placed.side_tag != 2) {
    for (std::size_t i = 0; i < frame.metrics.size(); ++i) {
      // The words hold signed values in unsigned storage: 0xFFFFFFC0 is -64, which gives -1 point.
      frame.metrics[i] = points(std::bit_cast<std::int32_t>(placed.side_words[i]));
    }
  }
  return frame;
}

}  // namespace telso
