/*
 * Writes slot values for one turn as overrides on top of a store that stays unchanged, and scans
 * plan code for facts about slots and resources. All writes go through write_plan_slot, which
 * drops writes that change nothing, tells the core when a bound slot leaves or regains its stored
 * value, marks dependents, and then updates the overrides. The resource and page functions break
 * one result into several such writes and stop at the first failure, leaving earlier writes in
 * place.
 */
#include "engine/core-data/slot_writes.h"

#include <algorithm>
#include <utility>

#include "engine/core-data/data_book.h"
#include "plan/accessors.h"
#include "plan/opcode.h"
#include "support/check.h"

namespace telso {

namespace {

// The last builtin a Call may name.
constexpr std::uint64_t kLastBuiltin = 62;

// Records the failure and passes it through, so later calls of note_core_write return the same
// status before touching the core.
CoreStatus keep_sticky(SlotCore& core, CoreStatus status) {
  core.set_sticky_status(status);
  return status;
}

// The first departure from the stored value, or the return to it, of a
// core-bound slot goes through the demand graph.
CoreStatus note_core_write(SlotCore& core, const PlanSlotRecord& record, bool returns_to_base) {
  if (CoreStatus sticky = core.sticky_status(); !is_success(sticky)) return sticky;
  // During the demand phase a write is allowed only inside a slot-writing step.
  if (core.in_demand_phase() && !core.in_slot_writing_step())
    return keep_sticky(core, CoreStatus::InvalidPhase);
  if (CoreStatus marked = core.mark_demand_dirty(record.core_slot); !is_success(marked))
    return keep_sticky(core, marked);
  DemandAnswer demand = core.demand_value(record.core_slot);
  if (demand.state == 2 && !is_success(demand.status)) return keep_sticky(core, demand.status);
  if (!demand.accepts_writes) return keep_sticky(core, CoreStatus::TypeMismatch);
  // The second field is true when the slot leaves its stored value and false when it returns to
  // it.
  CoreStatus appended =
      core.append_pending_slot_write({record.core_slot, !returns_to_base, demand.state});
  if (!is_success(appended)) return keep_sticky(core, appended);
  return CoreStatus::Success;
}

// Depth first, children in list order, every leaf marked.
void mark_dependents(SlotCore& core, const DependentNode& root) {
  // An explicit stack keeps deep trees off the call stack. Children are pushed in reverse so the
  // first is popped first: a root with children A and B, where A has child C, is visited as root,
  // A, C, B.
  std::vector<const DependentNode*> pending{&root};
  while (!pending.empty()) {
    const DependentNode* node = pending.back();
    pending.pop_back();
    if (node->derived) core.mark_derived_dirty(*node->derived);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
      pending.push_back(&*it);
  }
}

template <typename Visit>
void for_each_instruction(const Plan& plan, std::uint32_t offset, std::uint32_t length,
                          Visit&& visit) {
  // The sum is taken at 64 bits because it could wrap at 32: offset 4294967290 with length 10
  // would come out as 4 and pass.
  support::expect(std::uint64_t{offset} + length <= plan.code.size(), "code range in the pool");
  std::span<const std::uint8_t> body(plan.code.data() + offset, length);
  std::size_t pos = 0;
  while (pos < body.size()) {
    DecodedInstruction decoded = decode_instruction(body, pos);
    support::expect(decoded.ok, "validated instruction");
    if (!visit(decoded.instruction)) return;
    pos = decoded.instruction.next;
  }
}

}  // namespace

// The reference points into the overrides or the store, so it must not be used after the slot's
// override is replaced or erased.
const Value& current_slot_value(const TurnOverrides& overrides, const PlanSlotStore& store,
                                std::uint32_t slot) {
  support::expect(slot < store.slots.size(), "slot inside the store");
  auto it = overrides.find(slot);
  return it != overrides.end() ? it->second : store.slots[slot].value;
}

CoreStatus write_plan_slot(TurnOverrides& overrides, const PlanSlotStore& store, SlotCore& core,
                           std::uint32_t slot, Value value) {
  const Value& current = current_slot_value(overrides, store, slot);
  // Any answer other than Equal counts as a change.
  if (value_equals(value, current, true) == Equality::Equal) return CoreStatus::Success;
  const PlanSlotRecord& record = store.slots[slot];
  bool returns_to_base = value_equals(value, record.value, true) == Equality::Equal;
  bool has_override = overrides.contains(slot);
  // True for a first departure (no override, new value differs) and for a return (override
  // present, value equals the stored one). Going from one override to another skips the core. A
  // failure here leaves dependents and overrides untouched.
  if (has_override == returns_to_base && record.bound_to_core()) {
    if (CoreStatus status = note_core_write(core, record, returns_to_base); !is_success(status))
      return status;
  }
  if (record.dependents) mark_dependents(core, *record.dependents);
  // Erasing on return keeps an override's presence equivalent to a changed slot, which the test
  // above relies on.
  if (returns_to_base)
    overrides.erase(slot);
  else
    overrides.insert_or_assign(slot, std::move(value));
  return CoreStatus::Success;
}

CoreStatus write_slot_and_notify(const DataSlotLayout& layout, TurnOverrides& overrides,
                                 const PlanSlotStore& store, SlotCore& core, const DataBook* book,
                                 std::uint32_t resource, ResourceResult result) {
  bool book_flag = !result.is_error || (book != nullptr && book->request_is_current(resource));
  // Each resource has four slots, the value first and then three flags. With resource_base 10,
  // resource 2 has its value in 18 and its flags in 19 to 21.
  std::uint32_t group = layout.resource_base + 4 * resource;
  const bool flags[] = {false, result.is_error, book_flag};
  for (std::uint32_t member = 1; member <= 3; ++member) {
    CoreStatus status =
        write_plan_slot(overrides, store, core, group + member, Value::boolean(flags[member - 1]));
    if (!is_success(status)) return status;
  }
  if (book != nullptr) {
    std::vector<std::uint32_t> listed = book->error_slot_resources();
    auto it = std::lower_bound(listed.begin(), listed.end(), resource);
    if (it != listed.end() && *it == resource) {
      auto k = static_cast<std::uint32_t>(it - listed.begin());
      auto n = static_cast<std::uint32_t>(listed.size());
      // A success writes none, which clears an error left by an earlier result.
      Value error = result.is_error ? Value::some(result.value) : Value::none();
      // The error slots end just below page_base. With page_base 40 and listed resources 1, 4 and
      // 7, resource 4 has k = 1 and n = 3, giving slot 38.
      CoreStatus status =
          write_plan_slot(overrides, store, core, layout.page_base + k - n, std::move(error));
      if (!is_success(status)) return status;
    }
  }
  // An error leaves the value slot alone, so the last good value stays readable beside the error
  // flag.
  if (!result.is_error)
    return write_plan_slot(overrides, store, core, group, std::move(result.value));
  return CoreStatus::Success;
}

CoreStatus stage_page_failures(const DataSlotLayout& layout, TurnOverrides& overrides,
                               const PlanSlotStore& store, SlotCore& core,
                               std::vector<StagedPageEntry> entries) {
  for (StagedPageEntry& entry : entries) {
    // Each page has a flag slot followed by a failure slot: with page_base 40, page 3 uses 46 and
    // 47.
    auto pair = static_cast<std::uint32_t>(layout.page_base + 2 * entry.page);
    CoreStatus status =
        write_plan_slot(overrides, store, core, pair, Value::boolean(entry.flag != 0));
    if (!is_success(status)) return status;
    // A value copy shares its payloads: the failure is not copied.
    Value failure = entry.failure ? Value::some(std::move(*entry.failure)) : Value::none();
    status = write_plan_slot(overrides, store, core, pair + 1, std::move(failure));
    if (!is_success(status)) return status;
  }
  return CoreStatus::Success;
}

bool plan_uses_load_index(const Plan& plan) {
  bool found = false;
  for_each_code_range(plan, [&](std::uint32_t offset, std::uint32_t length) {
    // Returning false from the visitor ends one range only. Without this test, the next range's
    // first instruction would overwrite a found result.
    if (found) return;
    for_each_instruction(plan, offset, length, [&](const Instruction& ins) {
      found = ins.op == Opcode::LoadIndex;
      return !found;
    });
  });
  return found;
}

void collect_failure_resources(const Plan& plan, std::uint32_t offset, std::uint32_t length,
                               std::set<std::uint64_t>& sink) {
  for_each_instruction(plan, offset, length, [&](const Instruction& ins) {
    if (ins.op == Opcode::FailureResource) sink.insert(ins.operands[0]);
    if (ins.op == Opcode::Call)
      support::expect(ins.operands[0] <= kLastBuiltin, "validated builtin of a call");
    return true;
  });
}

std::vector<std::uint32_t> failure_resources_of(const Plan& plan) {
  // The set merges repeated mentions and yields the resources in ascending order.
  std::set<std::uint64_t> sink;
  for_each_code_range(plan, [&](std::uint32_t offset, std::uint32_t length) {
    collect_failure_resources(plan, offset, length, sink);
  });
  std::vector<std::uint32_t> list;
  for (std::uint64_t r : sink) list.push_back(static_cast<std::uint32_t>(r));
  return list;
}

}  // namespace telso
