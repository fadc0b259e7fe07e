// ScheduledHost: what draining scheduled work after a completion asks of the
// turn machinery: the earliest due item, running it in its own turn, the
// scheduled continuations' rows and the slots' current values.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core-data/due_entry.h"
#include "engine/core-plan/turn_error.h"
#include "plan/value.h"
#include "support/result.h"

namespace telso {

struct ContinuationRow {
  bool armed = false;
  std::vector<std::uint32_t> written_slots;  // the slots its turn writes
  std::uint32_t pending_slot = 0;            // holds its pending value
};

class ScheduledHost {
 public:
  virtual ~ScheduledHost() = default;
  // The earliest due item of any kind (continuations, due mutations,
  // timers, polls), or none.
  virtual std::optional<DueEntry> next_due_work() = 0;
  // Runs the earliest due item in its own turn: the slots it committed, or
  // why it failed.
  virtual support::Result<std::vector<std::uint32_t>, TurnError> run_due_work() = 0;
  virtual std::optional<ContinuationRow> continuation(std::uint32_t row) = 0;
  // The continuation a ticket's work belongs to, if any.
  virtual std::optional<std::uint32_t> continuation_of_ticket(std::uint64_t ticket) = 0;
  // The slot's current value; null when it has none.
  virtual const Value* slot_value(std::uint32_t slot) = 0;
};

}  // namespace telso
