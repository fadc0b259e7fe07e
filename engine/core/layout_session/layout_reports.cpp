/*
 * Hands facts about single nodes to the layout driver and reads placements back. The setters run
 * enter first, pass the fact on if a driver is attached, and mark the seam dirty once it is
 * accepted. node_layout_value flushes before it reads, so the placement it answers takes in
 * reports made earlier in the turn.
 */
#include "engine/core/layout_session/layout_reports.h"

#include "engine/core/journal/core_turn_steps.h"
#include "engine/core/store/store_internal.h"

namespace telso {
namespace {

// The driver's answer, kept when it refuses; the layout input is dirty
// after an accepted report.
CoreStatus reported(CoreCallContext& ctx, CoreStatus status) {
  // A refused report returns before the flag is touched, so it does not cause a flush by itself.
  if (!is_success(status)) return settle(ctx, status);
  ctx.core.seam.dirty = true;
  return CoreStatus::Success;
}

bool sizes_itself(std::uint32_t kind) {
  return kind == 12 || kind == 14 || kind == 23 || kind == 26;
}

}  // namespace

CoreStatus core_mark_covered_node(CoreCallContext& ctx, CoreId node, bool covered) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  LayoutDriver* driver = ctx.core.layout.driver.get();
  // With no driver attached the report counts as accepted and still marks the input dirty.
  return reported(ctx, driver ? driver->set_membership(node, covered) : CoreStatus::Success);
}

CoreStatus report_natural_size(CoreCallContext& ctx, CoreId node, float width, float height) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  const NodeRecord* record = live_node(store_of(ctx), node);
  if (record == nullptr) return CoreStatus::Success;
  // The kind is read from the live record, so a stale node has already been answered with Success
  // and cannot give TypeMismatch.
  if (!sizes_itself(record->kind)) return settle(ctx, CoreStatus::TypeMismatch);
  LayoutDriver* driver = ctx.core.layout.driver.get();
  return reported(ctx,
                  driver ? driver->set_pair(node, std::pair{width, height}) : CoreStatus::Success);
}

CoreStatus set_node_side_record(CoreCallContext& ctx, CoreId node, const SideRecord& side,
                                const InsetContainerRecord& inset) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  // The driver takes the inset record before the side record, the reverse of this function's
  // parameters.
  if (LayoutDriver* driver = ctx.core.layout.driver.get())
    driver->set_side_record(node, inset, side);
  return reported(ctx, CoreStatus::Success);
}

support::Result<NodeLayoutRecord, CoreStatus> node_layout_value(CoreCallContext& ctx, CoreId node) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return support::Err{s};
  // The flush must come before the record is looked up, because layout writes its results during
  // the flush.
  if (const CoreStatus s = settle(ctx, flush_layout_now(ctx.core)); !is_success(s))
    return support::Err{s};
  const SeamLayoutRecord* record = ctx.core.seam.record(node.index);
  // A slot index can be reused, so the generations must agree too: a handle of generation 3 gets
  // StaleSlot when the layout record at its index is of generation 4.
  if (live_node(store_of(ctx), node) == nullptr || record == nullptr || !record->live() ||
      record->generation != node.generation)
    return support::Err{settle(ctx, CoreStatus::StaleSlot)};
  return record->last_result;
}

}  // namespace telso
