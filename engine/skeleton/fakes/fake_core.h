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

  std::optional<std::uint64_t> push_journal_mark(const JournalBudget&) override {
    steps.push_back("push_journal_mark");
    return script.mark_depth;
  }
  void poll_deferred_task() override { steps.push_back("poll_deferred_task"); }
  DemandCheckpoint capture_demand_checkpoint() override {
    steps.push_back("capture_demand_checkpoint");
    return {};
  }
  void open_layout_turn() override { steps.push_back("open_layout_turn"); }
  CoreStatus run_demand_phases() override {
    steps.push_back("run_demand_phases");
    return script.demand;
  }
  CoreStatus settle_layout() override {
    steps.push_back("settle_layout");
    return script.layout;
  }
  CommitOutcome commit_turn(const DemandCheckpoint&, std::uint64_t turn_number,
                            PlanStateClone&) override {
    steps.push_back("commit_turn");
    committed_turn_number = turn_number;
    return script.commit;
  }
  std::optional<JournalCloseFailure> record_turn_outcome(const TurnScope&,
                                                         CoreStatus status) override {
    steps.push_back("record_turn_outcome");
    closed_with.push_back(status);
    if (closes_used_ < script.closes.size()) return script.closes[closes_used_++];
    return std::nullopt;
  }
  void commit_layout_turn() override { steps.push_back("commit_layout_turn"); }
  void publish_demand_results() override { steps.push_back("publish_demand_results"); }
  void move_committed_demand(const DemandCheckpoint&) override {
    steps.push_back("move_committed_demand");
  }
  void rollback_journal(const DemandCheckpoint&) override { steps.push_back("rollback_journal"); }
  void journal_checked_end() override { steps.push_back("journal_checked_end"); }
  CoreStatus undo_to_checkpoint(const DemandCheckpoint&) override {
    steps.push_back("undo_to_checkpoint");
    return script.undo;
  }
  void rollback_layout_turn() override { steps.push_back("rollback_layout_turn"); }

 private:
  std::size_t closes_used_ = 0;
};

}  // namespace telso::fakes
