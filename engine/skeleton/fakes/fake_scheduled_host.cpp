/*
 * Plays scheduled work from the `due` queue: next_due_work peeks at the front, and run_due_work
 * removes it and puts its writes into `slots`, where slot_value finds them.
 */
#include "engine/skeleton/fakes/fake_scheduled_host.h"

namespace telso::fakes {

std::optional<DueEntry> FakeScheduledHost::next_due_work() {
  if (due.empty()) return std::nullopt;
  return due.front().due;
}

support::Result<std::vector<std::uint32_t>, TurnError> FakeScheduledHost::run_due_work() {
  ++runs;
  // Moved out before pop_front destroys it. The queue must not be empty here, so ask next_due_work
  // first.
  Item item = std::move(due.front());
  due.pop_front();
  // A failing item is already used up, and none of its writes are applied.
  if (item.failure) return support::Err{*item.failure};
  std::vector<std::uint32_t> committed;
  for (auto& [slot, value] : item.writes) {
    slots.insert_or_assign(slot, value);
    committed.push_back(slot);
  }
  return committed;
}

std::optional<ContinuationRow> FakeScheduledHost::continuation(std::uint32_t row) {
  auto it = rows.find(row);
  if (it == rows.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint32_t> FakeScheduledHost::continuation_of_ticket(std::uint64_t ticket) {
  auto it = ticket_rows.find(ticket);
  if (it == ticket_rows.end()) return std::nullopt;
  return it->second;
}

const Value* FakeScheduledHost::slot_value(std::uint32_t slot) {
  auto it = slots.find(slot);
  return it == slots.end() ? nullptr : &it->second;
}

}  // namespace telso::fakes
