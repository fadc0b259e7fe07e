// SettledWork: a settled ticket's record in the book's due list, waiting for
// the turn that delivers it to the plan.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/core-data/work.h"
#include "plan/value.h"

namespace telso {

// The marker byte for a settlement without an outcome where the due list is
// written out.
inline constexpr std::uint8_t kNoOutcomeMarker = 254;

struct SettledWork {
  TicketRecord ticket;
  // For mutation tickets: the sequence number of the change the ticket
  // settled.
  std::optional<std::uint64_t> sequence;
  std::optional<Value> outcome;  // none: settled without an outcome
};

}  // namespace telso
