// FakeCore: a core whose turn steps answer from a script and record the
// order they were called in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/core_state.h"

namespace telso::fakes {

class FakeCore final : public CoreTransaction {
 public:
  struct Script {
    std::optional<std::uint64_t> mark_depth = 1;  // none: the budget refuses the mark
    CoreStatus demand = CoreStatus::Success;
    CoreStatus layout = CoreStatus::Success;
    CommitOutcome commit{CoreStatus::Success, true};
    // Answers of record_turn_outcome, in call order; success once used up.
    std::vector<std::optional<JournalCloseFailure>> closes;
    CoreStatus undo = CoreStatus::Success;
  };

  Script script;
  std::vector<std::string> steps;
  std::vector<CoreStatus> closed_with;
  std::uint64_t committed_turn_number = 0;

  std::optional<std::uint64_t> push_journal_mark(const JournalBudget&) override;
  void poll_deferred_task() override;
  DemandCheckpoint capture_demand_checkpoint() override;
  void open_layout_turn() override;
  CoreStatus run_demand_phases() override;
  CoreStatus settle_layout() override;
  CommitOutcome commit_turn(const DemandCheckpoint&, std::uint64_t turn_number,
                            PlanStateClone&) override;
  std::optional<JournalCloseFailure> record_turn_outcome(const TurnScope&,
                                                         CoreStatus status) override;
  void commit_layout_turn() override;
  void publish_demand_results() override;
  void move_committed_demand(const DemandCheckpoint&) override;
  void rollback_journal(const DemandCheckpoint&) override;
  void journal_checked_end() override;
  CoreStatus undo_to_checkpoint(const DemandCheckpoint&) override;
  void rollback_layout_turn() override;

 private:
  std::size_t closes_used_ = 0;
};

}  // namespace telso::fakes
