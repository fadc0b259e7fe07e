// CoreState: one session's engine core as the turn runner sees it, and the
// call context that turn bodies and contract handlers receive.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/core_id.h"
#include "engine/core/core_status.h"
#include "engine/core/core_transaction.h"
#include "engine/core/delta_log.h"
#include "engine/core/layout_seam.h"
#include "engine/core/type_tag.h"

namespace telso {

// The shared plan state: committed turns are counted inside it. Its rows and
// pooled entries belong to the plan-state owner.
struct PlanState {
  std::uint64_t turn_counter = 0;
};
struct PlanRows {};

// The copies a turn commits on: taken after the body, installed only when the
// commit reports a change.
struct PlanStateClone {
  std::shared_ptr<PlanState> state;
  std::shared_ptr<PlanRows> rows;
};

// One turn closed in the journal.
struct CoreJournalEntry {
  TurnScope scope;
  std::uint64_t sequence = 0;
  CoreStatus status = CoreStatus::Success;
};

struct CoreJournal {
  std::vector<CoreJournalEntry> entries;
  std::uint64_t reserved_end = 0;  // the sequence the last mark reserved
  std::uint64_t sequence = 0;      // a mark advances it by 3
  std::uint64_t marks = 0;
  std::uint64_t outcomes = 0;  // entries closed by record_turn_outcome; never above entries
  std::uint64_t mark_depth = 0;
  std::uint64_t committed_length = 0;
};

// One recorded batch of child-list splices; the operations are the core's.
struct SpliceBatch {
  std::vector<std::array<std::uint64_t, 4>> operations;
};

// The per-turn logs the body, the demand phases and the layout flush append
// to and the commit consumes, in this order.
struct DemandState {
  std::vector<std::uint64_t> carried;  // moved whole to the core on commit
  std::vector<SpliceBatch> splice_batches;
  std::vector<std::array<std::uint8_t, 32>> records;  // change records, kind in byte 0
  std::vector<std::uint64_t> handles;                 // pool handles the turn owns
  std::vector<std::uint64_t> emitted;                 // appended to the core's outputs on commit
  std::vector<CoreId> touched;  // nodes whose scene entries the commit rebuilds
  DeltaLog delta_log;
  // Non-zero while a demand phase is open: no turn may start, and contract
  // handlers may still change layout input.
  std::uint32_t phase_word = 0;
  std::uint32_t aux = 0;  // saved and restored with the checkpoint
  std::uint64_t current_mark = 0;
  std::uint64_t mark_companion = 0;
};

// Set at the start of every turn.
struct TurnRecord {
  std::uint64_t reserved_a = 0;
  std::uint64_t journal_position = 0;  // the sequence before the mark, plus one
  std::uint64_t reserved_b = 0;
  std::uint64_t mark_depth = 0;
  std::uint8_t flag = 0;
};

// What a body fills during one turn; replaced by an empty one at the start
// and end of every turn.
struct TurnBuffers {
  std::uint64_t installed = 0;
};

struct CoreState {
  bool busy = false;
  DemandState demand;
  CoreJournal journal;
  JournalBudget journal_budget;
  std::shared_ptr<PlanState> plan_state = std::make_shared<PlanState>();
  std::shared_ptr<PlanRows> plan_rows = std::make_shared<PlanRows>();
  TurnBuffers turn_buffers;
  LayoutSeam seam;
  TurnRecord turn_record;
  std::vector<std::uint64_t> committed_changes;
  // The session's host record, reached by downcast.
  std::shared_ptr<Typed> host_context;
  std::unique_ptr<CoreTransaction> transaction;
};

// The enclosing call context of a nested turn, as two words; a first word of
// zero means the turn is not nested.
struct EnclosingContext {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};

inline constexpr std::uint8_t kNoTrap = 255;

struct CoreCallContext {
  CoreState& core;
  EnclosingContext enclosing;
  std::uint64_t carried_word = 0;
  std::uint32_t carried_small = 255;
  // The first trap code written wins; a handler that finds it set returns at
  // once.
  std::uint8_t trap = kNoTrap;

  bool trapped() const { return trap != kNoTrap; }
  void set_trap(CoreStatus status) {
    if (trap == kNoTrap) trap = static_cast<std::uint8_t>(status);
  }
};

}  // namespace telso
