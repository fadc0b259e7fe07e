// CoreTurnSteps: the core's own steps of a turn, around the body the turn
// runner runs: the journal mark, the demand checkpoint, the layout turn, the
// demand phases, layout settling, the commit, the closing entry and, on
// failure, the undo of everything the turn changed.
#pragma once

#include <memory>

#include "engine/core/core_state.h"
#include "engine/core/journal/commit_turn.h"

namespace telso {

// The core store keeps its own journal (its node, slot and keyed records);
// the steps mark it with the checkpoint, roll it back with the undo and drop
// the turn's entries when the turn ends. Before the commit the store turns
// its writes of the turn into the change records and splice batches the
// commit reads.
class StoreJournalLink {
 public:
  virtual ~StoreJournalLink() = default;
  virtual void mark() = 0;
  virtual void roll_back() = 0;
  virtual void end_turn() = 0;
  virtual CoreStatus stage_writes(CoreState&) { return CoreStatus::Success; }
};

// Flushes layout at once through the seam's results sink when its input is
// dirty, then clears the flag; 27 without a driver or typography, a refusal
// of the driver as it answers.
CoreStatus flush_layout_now(CoreState& core);

class CoreTurnSteps final : public CoreTransaction {
 public:
  explicit CoreTurnSteps(CoreState& core, std::unique_ptr<StoreJournalLink> store = nullptr);

  std::optional<std::uint64_t> push_journal_mark(const JournalBudget& budget) override;
  void poll_deferred_task() override;
  DemandCheckpoint capture_demand_checkpoint() override;
  void open_layout_turn() override;
  CoreStatus run_demand_phases() override;
  CoreStatus settle_layout() override;
  CommitOutcome commit_turn(const DemandCheckpoint& checkpoint, std::uint64_t turn_number,
                            PlanStateClone& clones) override;
  std::optional<JournalCloseFailure> record_turn_outcome(const TurnScope& scope,
                                                         CoreStatus status) override;
  void commit_layout_turn() override;
  void publish_demand_results() override;
  void move_committed_demand(const DemandCheckpoint& checkpoint) override;
  void rollback_journal(const DemandCheckpoint& checkpoint) override;
  void journal_checked_end() override;
  CoreStatus undo_to_checkpoint(const DemandCheckpoint& checkpoint) override;
  void rollback_layout_turn() override;

 private:
  CoreState& core_;
  std::unique_ptr<StoreJournalLink> store_;
  CommitPools pools_;
  // The commit writes into these; they are installed when it changed them.
  std::optional<SceneDelta> scene_copy_;
  std::optional<ChildLists> lists_copy_;
  std::uint64_t turn_number_ = 0;
  bool changed_ = false;
  SceneChangeSet changes_;
};

}  // namespace telso
