// How the data layer's state reaches plan code: one write of a plan slot for
// the running turn, a resource's slot group, the slot pairs of staged page
// failures, and the scan for the resources whose failure plan code reads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "engine/core/core_status.h"
#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

class DataBook;

// What the demand graph answers for one core record.
struct DemandAnswer {
  std::uint8_t state = 0;  // 2 carries a failure status
  CoreStatus status = CoreStatus::Success;
  bool accepts_writes = true;
};

// A core-bound slot's write as the core's pending slot writes keep it.
struct PendingCoreSlotWrite {
  std::uint64_t core_slot = 0;
  bool written = false;    // the slot leaves its stored value (false: it returns to it)
  std::uint8_t state = 0;  // the record's demand state when written

  friend bool operator==(const PendingCoreSlotWrite&, const PendingCoreSlotWrite&) = default;
};

// The core as a slot write sees it: the turn's sticky status, the demand
// phase and the demand graph's marks. The turn's core context implements it.
class SlotCore {
 public:
  virtual ~SlotCore() = default;
  // Success while the turn has no failure.
  virtual CoreStatus sticky_status() const = 0;
  virtual void set_sticky_status(CoreStatus status) = 0;
  virtual bool in_demand_phase() const = 0;
  virtual bool in_slot_writing_step() const = 0;
  virtual CoreStatus mark_demand_dirty(std::uint64_t core_slot) = 0;
  virtual DemandAnswer demand_value(std::uint64_t core_slot) = 0;
  // AllocationRefused when the list cannot grow.
  virtual CoreStatus append_pending_slot_write(const PendingCoreSlotWrite& write) = 0;
  // Marks one derived value that depends on a slot.
  virtual void mark_derived_dirty(std::uint32_t derived) = 0;
};

// A slot's dependents: inner nodes list children, leaves name derived values.
struct DependentNode {
  std::vector<DependentNode> children;
  std::optional<std::uint32_t> derived;
};

inline constexpr std::uint32_t kSlotBoundToCore = 1u << 0;

struct PlanSlotRecord {
  std::uint32_t flags = 0;
  std::uint64_t core_slot = 0;
  Value value;
  std::optional<DependentNode> dependents;

  bool bound_to_core() const { return (flags & kSlotBoundToCore) != 0; }
};

struct PlanSlotStore {
  std::vector<PlanSlotRecord> slots;
};

// The values the running turn wrote that differ from the store.
using TurnOverrides = std::map<std::uint32_t, Value>;

// The slot's value as the running turn sees it.
const Value& current_slot_value(const TurnOverrides& overrides, const PlanSlotStore& store,
                                std::uint32_t slot);

CoreStatus write_plan_slot(TurnOverrides& overrides, const PlanSlotStore& store, SlotCore& core,
                           std::uint32_t slot, Value value);

// Where the resource slot groups and page slot pairs lie: resource r at
// resource_base + 4r (value, loading, failed, book flag); page p at
// page_base + 2p (flag, failure); the error slots directly below page_base.
struct DataSlotLayout {
  std::uint32_t resource_base = 0;
  std::uint32_t page_base = 0;
};

struct ResourceResult {
  bool is_error = false;
  Value value;  // the value, or the error record
};

// The flags, the error slot and (for a value) the value slot of resource r.
// An error leaves the value slot as it was.
CoreStatus write_slot_and_notify(const DataSlotLayout& layout, TurnOverrides& overrides,
                                 const PlanSlotStore& store, SlotCore& core, const DataBook* book,
                                 std::uint32_t resource, ResourceResult result);

struct StagedPageEntry {
  std::uint64_t page = 0;
  std::uint8_t flag = 0;
  std::optional<Value> failure;
};

CoreStatus stage_page_failures(const DataSlotLayout& layout, TurnOverrides& overrides,
                               const PlanSlotStore& store, SlotCore& core,
                               std::vector<StagedPageEntry> entries);

// Whether any code body of the plan uses LoadIndex.
bool plan_uses_load_index(const Plan& plan);

// Adds the resource of every FailureResource instruction of the code range.
void collect_failure_resources(const Plan& plan, std::uint32_t offset, std::uint32_t length,
                               std::set<std::uint64_t>& sink);
// Over every code range of the plan, in ascending order: the book's error
// slot list.
std::vector<std::uint32_t> failure_resources_of(const Plan& plan);

}  // namespace telso
