// The journal mark that opens a turn, the checkpoint of the demand state's
// per-turn lists and their truncation at the end of a turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/core/core_state.h"
#include "support/check.h"

namespace telso {

// The new mark depth, or none when the budget or memory refuses the mark
// (the journal is then unchanged).
std::optional<std::uint64_t> push_journal_mark(CoreJournal& journal, const JournalBudget& budget);

// `end` itself: a position at or below the journal's length. A larger one is
// a broken invariant.
inline std::uint64_t journal_checked_end(const CoreJournal& journal, std::uint64_t end) {
  support::expect(end <= journal.entries.size(), "a journal position within the journal");
  return end;
}

// Reads the lengths and words, then moves the undo base to the undo length.
DemandCheckpoint capture_demand_checkpoint(DemandState& demand);

// Truncates every per-turn list to the checkpoint, releasing what the
// removed entries own, and trims lists left empty to their limits.
void rollback_journal(DemandState& demand, const DemandCheckpoint& checkpoint);

// The entries of each list that fit in 64 KiB: an empty list above its limit
// is shrunk to exactly that many.
namespace trim_limit {
inline constexpr std::size_t kUndo = 546;
inline constexpr std::size_t kDemandRecords = 240;
inline constexpr std::size_t kFirstChanges = 5461;
inline constexpr std::size_t kTouched = 8192;
inline constexpr std::size_t kRecords = 2048;
inline constexpr std::size_t kHandles = 4096;
inline constexpr std::size_t kEmitted = 8192;
inline constexpr std::size_t kSpliceBatches = 1024;
}  // namespace trim_limit

}  // namespace telso
