/*
 * Answers marks, demands and pending writes from preset fields; a set refusal is returned before
 * anything is stored, so refused calls leave no trace in `dirty` or `pending`.
 */
#include "engine/skeleton/fakes/fake_slot_core.h"

namespace telso::fakes {

CoreStatus FakeSlotCore::mark_demand_dirty(std::uint64_t core_slot) {
  if (mark_refusal) return *mark_refusal;
  dirty.push_back(core_slot);
  return CoreStatus::Success;
}

DemandAnswer FakeSlotCore::demand_value(std::uint64_t core_slot) {
  auto it = demand_of.find(core_slot);
  return it != demand_of.end() ? it->second : demand;
}

CoreStatus FakeSlotCore::append_pending_slot_write(const PendingCoreSlotWrite& write) {
  if (append_refusal) return *append_refusal;
  pending.push_back(write);
  return CoreStatus::Success;
}

}  // namespace telso::fakes
