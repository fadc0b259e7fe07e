// FakeScheduledHost: scheduled work from a script: due items earliest first,
// each run writing its slots or failing; continuation rows and slot values
// in tables.
#pragma once

#include <deque>
#include <map>
#include <optional>

#include "engine/core-engine/scheduled_host.h"

namespace telso::fakes {

class FakeScheduledHost final : public ScheduledHost {
 public:
  struct Item {
    DueEntry due;
    std::map<std::uint32_t, Value> writes;
    std::optional<TurnError> failure;
  };
  std::deque<Item> due;  // earliest first; running an item removes it
  std::map<std::uint32_t, ContinuationRow> rows;
  std::map<std::uint32_t, Value> slots;
  std::map<std::uint64_t, std::uint32_t> ticket_rows;
  std::size_t runs = 0;

  std::optional<DueEntry> next_due_work() override;
  support::Result<std::vector<std::uint32_t>, TurnError> run_due_work() override;
  std::optional<ContinuationRow> continuation(std::uint32_t row) override;
  std::optional<std::uint32_t> continuation_of_ticket(std::uint64_t ticket) override;
  const Value* slot_value(std::uint32_t slot) override;
};

}  // namespace telso::fakes
