// run_scheduled: a completion turn followed by the scheduled work that fell
// due by the plan clock (armed continuations and due mutations), each in its
// own turn, bounded, with only the slots that really changed reported.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/core-data/data_book.h"
#include "engine/core-data/scheduled_work.h"
#include "engine/core-engine/scheduled_host.h"
#include "support/result.h"

namespace telso {

// A refused or failed turn as delivery reads it: kind 0 a refusal with its
// code (the door's, or delivery's own: 2 the ticket is gone, 3 the value
// does not fit), kind 1 no room, kind 2 a trap with its code.
struct TurnRefusal {
  std::uint8_t kind = 0;
  std::uint8_t code = 0;
  friend bool operator==(TurnRefusal, TurnRefusal) = default;
};
TurnRefusal turn_refusal_of(TurnError error);

struct ScheduledFailure {
  DueWorkKind kind = DueWorkKind::Continuation;
  std::uint64_t row = 0;
  TurnRefusal refusal;
};

struct ScheduledOutcome {
  std::vector<std::uint32_t> changed;  // ascending, really changed
  std::optional<ScheduledFailure> first_failure;
};

// `completion` runs the completion turn and answers the slots it committed.
using CompletionTurn = std::function<support::Result<std::vector<std::uint32_t>, TurnRefusal>()>;

support::Result<ScheduledOutcome, TurnRefusal> run_scheduled(ScheduledHost& host, DataBook& book,
                                                             std::uint64_t ticket,
                                                             const CompletionTurn& completion,
                                                             double plan_clock);

}  // namespace telso
