// FakeSlotCore: the core as a slot write sees it, with the sticky status,
// the demand phase and the demand graph's answers set by the test, and every
// mark, pending core slot write and marked derived value kept in order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "engine/core-data/slot_writes.h"

namespace telso::fakes {

class FakeSlotCore final : public SlotCore {
 public:
  CoreStatus sticky = CoreStatus::Success;
  bool demand_phase = false;
  bool slot_writing_step = false;
  // The demand graph's answer for every record without one of its own.
  DemandAnswer demand{1, CoreStatus::Success, true};
  std::map<std::uint64_t, DemandAnswer> demand_of;
  // When set, marking a record dirty or appending a pending write fails so.
  std::optional<CoreStatus> mark_refusal;
  std::optional<CoreStatus> append_refusal;

  std::vector<std::uint64_t> dirty;
  std::vector<PendingCoreSlotWrite> pending;
  std::vector<std::uint32_t> derived;

  CoreStatus sticky_status() const override { return sticky; }
  void set_sticky_status(CoreStatus status) override { sticky = status; }
  bool in_demand_phase() const override { return demand_phase; }
  bool in_slot_writing_step() const override { return slot_writing_step; }
  CoreStatus mark_demand_dirty(std::uint64_t core_slot) override;
  DemandAnswer demand_value(std::uint64_t core_slot) override;
  CoreStatus append_pending_slot_write(const PendingCoreSlotWrite& write) override;
  void mark_derived_dirty(std::uint32_t derived_value) override {
    derived.push_back(derived_value);
  }
};

}  // namespace telso::fakes
