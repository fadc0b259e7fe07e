/*
 * After a turn body, the live time values are evaluated first, and route splits are settled only
 * if that succeeds. The scene source scans the store's slots and turns nodes with split values
 * into declarations, which settle_route_splits reaches through the host adapter built over it. The
 * frame state it works on lives in the host's splits, which splits_due also consults to skip turns
 * with nothing to settle.
 */
#include "engine/core-links/plan_settlement.h"

#include "engine/core-plan/adapters/core_live_time_nodes.h"
#include "engine/core-plan/live/live_time_eval.h"
#include "engine/core-plan/settle/entry_id.h"
#include "engine/core-plan/settle/settle_route_splits.h"

namespace telso {
namespace {

// A missing entry, a tag other than 0 and an entry without text all give no value, so callers
// cannot tell them apart.
std::optional<std::string> value_text(const NodeValueList& values, std::uint32_t key) {
  const NodeValueEntry* entry = values.find(static_cast<std::uint16_t>(key));
  if (entry == nullptr || entry->tag != 0 || !entry->text) return std::nullopt;
  return entry->text->pool()->read(entry->text->index(),
                                   [](const std::string& text) { return text; });
}

// Settlement runs when the plan splits routes, when overrides may change,
// and when the router changed while frames or presented entries exist.
bool splits_due(const SplitSettlementInputs& inputs, const CoreHost& host) {
  if (!inputs.routes.specs.empty()) return true;
  const SplitState& state = host.splits;
  if (state.presentation_overrides && !state.presentation_overrides->empty()) return true;
  return host.router_changed && (!state.split_frames.empty() || !state.presented_entries.empty());
}

}  // namespace

std::vector<SplitDeclaration> CoreSplitSceneSource::declarations() {
  std::vector<SplitDeclaration> out;
  // Slots are visited from 0 up to next_fresh, exclusive: with next_fresh at 3, slots 0, 1 and 2
  // are looked at and those not live are skipped.
  for (std::uint32_t index = 0; index < store_.allocator.next_fresh; ++index) {
    const StoreSlotRecord* slot = slot_record(store_, index);
    if (slot == nullptr || slot->state != StoreSlotRecord::kLive) continue;
    const CoreId id{index, slot->generation};
    const NodeRecord* record = live_node(store_, id);
    if (record == nullptr || record->values == nullptr) continue;
    const NodeValueList& values = *record->values;
    SplitDeclaration d;
    d.node = frame_node_of(id);
    if (const auto text = value_text(values, kEntryChild)) d.entry = read_entry_id(*text);
    d.container = values.find(kContainerChild) != nullptr;
    // An absent value compares unequal to the literal, so a node without this property is not a
    // placeholder.
    d.placeholder = value_text(values, kPlaceholderProperty) == "placeholder";
    d.presentation = value_text(values, kPresentationProperty);
    if (d.entry || d.container || d.placeholder || d.presentation) out.push_back(std::move(d));
  }
  return out;
}

CoreStatus CorePlanSettlement::settle_after_body(CoreCallContext& context, CoreHost& host,
                                                 double clock) {
  CoreLiveTimeNodes nodes(context, changed_nodes);
  const CoreStatus live = eval_live_time(host.live_time, host.live_environment, nodes, clock);
  // A live time failure is returned before any split work, leaving the host's split state
  // untouched by this call.
  if (!is_success(live)) return live;
  if (!splits || !splits->viewport || context.core.store == nullptr || !splits_due(*splits, host))
    return CoreStatus::Success;
  CoreSplitSceneSource scene(*context.core.store, host.router);
  CoreSplitSettleHost frames(context, scene);
  return settle_route_splits(&splits->routes, host.splits, nullptr, frames, *splits->viewport);
}

}  // namespace telso
