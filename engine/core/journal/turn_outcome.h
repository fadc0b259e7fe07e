// The close of a turn in the journal and the check and settling of the turn
// slot its scope names.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/core/core_state.h"

namespace telso {

// check_turn_slot's answers.
enum class TurnSlotCheck : std::uint8_t {
  Match = 255,
  Closed = 1,
  Missing = 2,  // missing, free, or opened with other words
  Phase = 3,
  Outcome = 4,  // the awaited outcome is not this one
};

struct TurnSlotExpect {
  std::uint64_t pending = 0;
  std::uint64_t outcome_seq = 0;
  std::uint8_t phase = 0;
};

TurnSlotCheck check_turn_slot(const TurnSlotTable& table, const TurnScope& scope,
                              const TurnSlotExpect& expected);

// Closes the oldest open journal entry with `status`, first settling the
// scope's turn slot: a success that answers an awaited outcome leaves the
// slot awaiting the next one, anything else frees it. Full when no entry is
// open; a scope whose slot does not match answers the check's reason.
std::optional<JournalCloseFailure> record_turn_outcome(CoreState& core, const TurnScope& scope,
                                                       CoreStatus status);

}  // namespace telso
