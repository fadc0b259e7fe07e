// CoreTransaction: the steps of one engine turn that the core performs on its
// own state (journal marks, demand phases, layout settling, commit and undo).
// The turn runner calls them in a fixed order; each core implements them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/core/core_status.h"

namespace telso {

struct PlanStateClone;

// Copies of the journal budget go with every mark.
struct JournalBudget {
  std::uint64_t max_sequence = UINT64_MAX;
  std::uint64_t max_entries = UINT64_MAX;
  std::uint32_t reserve = 0;  // sequence numbers a mark must leave free
  std::uint64_t max_outputs = UINT64_MAX;
};

// What the turn returns to on failure: the lengths and positions of the
// demand state when the turn opened.
struct DemandCheckpoint {
  std::uint64_t saved_undo_base = 0;
  std::uint64_t carried_len = 0;
  std::uint64_t batch_count = 0;
  std::uint64_t last_batch_ops = 0;  // 0 when there is no batch
  std::uint64_t records_len = 0;
  std::uint64_t handles_len = 0;
  std::uint64_t emitted_len = 0;
  std::uint64_t touched_len = 0;
  std::uint64_t undo_len = 0;
  std::uint64_t demand_records_len = 0;
  std::uint64_t first_change_len = 0;
  std::uint64_t chunk_elements = 0;
  std::uint64_t phase_permit = 0;
  std::uint32_t aux = 0;
};
static_assert(sizeof(DemandCheckpoint) == 13 * 8 + 8);

// How a turn is closed in the journal. Kinds 0 and 1 bind the turn to a turn
// slot whose words must still match when the turn closes; kind 2 is an
// unscoped turn, which is what input turns pass.
struct TurnScope {
  std::uint64_t kind = 2;
  std::uint64_t owner = 0;
  std::uint64_t extra = 0;
  std::uint64_t pending = 0;  // non-zero: the turn answers an awaited outcome
  std::uint64_t outcome_seq = 0;
  std::uint64_t key = 0;
  std::uint32_t slot_index = 0;
  std::uint32_t slot_generation = 0;
  std::uint8_t kind_one = 0;  // the kind is 1
  std::uint8_t phase = 0;
  static constexpr TurnScope unscoped() { return {}; }
};

struct CommitOutcome {
  CoreStatus status = CoreStatus::Success;
  bool changed = false;
};

// A failed close of a turn in the journal: the journal had no room, or the
// scope no longer matched (with the scope check's code).
struct JournalCloseFailure {
  enum class Kind : std::uint8_t { Full = 1, Scope = 0 } kind = Kind::Full;
  std::uint8_t scope_code = 0;
};

class CoreTransaction {
 public:
  virtual ~CoreTransaction() = default;

  // Answers the new mark depth, or none when the budget refuses the mark.
  virtual std::optional<std::uint64_t> push_journal_mark(const JournalBudget& budget) = 0;
  virtual void poll_deferred_task() = 0;
  virtual DemandCheckpoint capture_demand_checkpoint() = 0;
  virtual void open_layout_turn() = 0;
  virtual CoreStatus run_demand_phases() = 0;
  virtual CoreStatus settle_layout() = 0;
  virtual CommitOutcome commit_turn(const DemandCheckpoint& checkpoint, std::uint64_t turn_number,
                                    PlanStateClone& clones) = 0;
  virtual std::optional<JournalCloseFailure> record_turn_outcome(const TurnScope& scope,
                                                                 CoreStatus status) = 0;
  virtual void commit_layout_turn() = 0;
  virtual void publish_demand_results() = 0;
  // Moves the demand entries added since the checkpoint to the committed
  // lists.
  virtual void move_committed_demand(const DemandCheckpoint& checkpoint) = 0;
  virtual void rollback_journal(const DemandCheckpoint& checkpoint) = 0;
  virtual void journal_checked_end() = 0;
  // Replays the undo log back to the checkpoint; a failure's code replaces
  // the turn's.
  virtual CoreStatus undo_to_checkpoint(const DemandCheckpoint& checkpoint) = 0;
  virtual void rollback_layout_turn() = 0;
};

}  // namespace telso
