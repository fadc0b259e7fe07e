// Page access and the context checks shared by the core store's sources.
#pragma once

#include "engine/core/store/core_store.h"
#include "support/check.h"

namespace telso {

inline StampedNode& node_entry(CoreStoreParts& store, std::uint32_t index) {
  const PagePosition at = slot_position(index);
  support::expect(at.page < store.nodes.size() && store.nodes[at.page] != nullptr,
                  "a journalled node page");
  return (*store.nodes[at.page])[at.slot];
}

inline StampedSlot& slot_entry(CoreStoreParts& store, std::uint32_t index) {
  const PagePosition at = slot_position(index);
  support::expect(at.page < store.slots.size() && store.slots[at.page] != nullptr,
                  "a journalled slot page");
  return (*store.slots[at.page])[at.slot];
}

inline CoreStoreParts& store_of(CoreCallContext& ctx) {
  support::expect(ctx.core.store != nullptr, "a core state with its store");
  return *ctx.core.store;
}

// A demand phase is running and the store holds no mutation permit.
// Whether the node's slot is live with the node's generation.
inline bool slot_live(const CoreStoreParts& store, CoreId node) {
  const StoreSlotRecord* slot = slot_record(store, node.index);
  return slot != nullptr && slot->state == StoreSlotRecord::kLive &&
         slot->generation == node.generation;
}

inline bool demand_phase_running(CoreCallContext& ctx) {
  return ctx.core.demand.phase_word != 0 && !store_of(ctx).mutation_permit;
}

// The sticky status and phase checks every context operation begins with:
// success to go on, else the status to answer.
inline CoreStatus enter(CoreCallContext& ctx) {
  if (ctx.trapped()) return static_cast<CoreStatus>(ctx.trap);
  if (demand_phase_running(ctx)) {
    ctx.set_trap(CoreStatus::InvalidPhase);
    return CoreStatus::InvalidPhase;
  }
  return CoreStatus::Success;
}

// Keeps a failure as the sticky status.
inline CoreStatus settle(CoreCallContext& ctx, CoreStatus status) {
  if (!is_success(status)) ctx.set_trap(status);
  return status;
}

NodeRecord* live_node_mut(CoreStoreParts& store, CoreId node);

// A driver step repeated until the driver reports it complete; a failed step
// is the driver refusing the node.
template <typename Step>
CoreStatus drive(Step&& step) {
  for (;;) {
    const StepAnswer answer = step();
    if (answer.failed) return layout_refused(LayoutRefusalReason::Node);
    if (answer.done) return CoreStatus::Success;
  }
}

inline const ComputedStyle& computed_of(const NodeRecord& record) {
  static const ComputedStyle kDefault;
  return record.computed ? *record.computed : kDefault;
}

}  // namespace telso
