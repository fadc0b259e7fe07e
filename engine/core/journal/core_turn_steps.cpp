/*
 * Carries a turn's core state from its checkpoint to installation or undo. The commit works on
 * copies of the scene delta and the child lists: commit_turn fills them along with a change set,
 * and move_committed_demand installs them only when the commit reported a change. After a failure,
 * undo_to_checkpoint replays the delta log, and rollback_journal drops whatever copies are left.
 * Layout results reach the seam through a sink built for a single flush.
 */
#include "engine/core/journal/core_turn_steps.h"

#include "engine/core/demand/demand_graph.h"
#include "engine/core/journal/turn_journal.h"
#include "engine/core/journal/turn_outcome.h"
#include "engine/core/journal/undo_log.h"

namespace telso {
namespace {

// Layout results of a flush go to the seam's per-node records, each first
// change logged for the undo.
class SeamSink final : public LayoutSink {
 public:
  explicit SeamSink(CoreState& core) : core_(core) {}
  // Starting from the current record keeps the fields a result does not cover. The live test runs
  // before the new generation is written, so it judges the old record.
  CoreStatus report(const NodeLayoutRecord& result) override {
    SeamLayoutRecord record;
    if (const SeamLayoutRecord* current = core_.seam.record(result.index)) record = *current;
    if (!record.live()) record.state = 0;
    record.generation = result.generation;
    record.last_result = result;
    return write_layout_record(core_, result.index, record);
  }

 private:
  CoreState& core_;
};

// Clears the dirty flag without flushing, so flush_layout_now has nothing to do afterwards; input
// that still matters must be flushed before this runs.
void end_layout_turn(LayoutSeam& seam) {
  seam.clear_marks();
  seam.dirty = false;
}

}  // namespace

CoreTurnSteps::CoreTurnSteps(CoreState& core, std::unique_ptr<StoreJournalLink> store)
    : core_(core), store_(std::move(store)) {
  // rollback_journal dereferences the graph unchecked, so one must exist from here on.
  if (!core_.graph) core_.graph = std::make_shared<DemandGraph>();
}

std::optional<std::uint64_t> CoreTurnSteps::push_journal_mark(const JournalBudget& budget) {
  return telso::push_journal_mark(core_.journal, budget);
}

// Advances only the front task, by one step per call, and drops it once step() returns true.
void CoreTurnSteps::poll_deferred_task() {
  auto& retired = core_.layout.retired;
  if (retired.empty()) return;
  if (retired.front()->step()) {
    retired.erase(retired.begin());
    if (retired.empty()) retired.shrink_to_fit();
  }
}

DemandCheckpoint CoreTurnSteps::capture_demand_checkpoint() {
  if (store_) store_->mark();
  return telso::capture_demand_checkpoint(core_.demand);
}

void CoreTurnSteps::open_layout_turn() {
  end_layout_turn(core_.seam);
  if (core_.layout.driver) core_.layout.driver->open_session();
}

CoreStatus CoreTurnSteps::run_demand_phases() {
  return telso::run_demand_phases(core_);
}

CoreStatus flush_layout_now(CoreState& core) {
  if (!core.seam.dirty) return CoreStatus::Success;
  if (!core.layout.driver || !core.layout.typography) return CoreStatus::InvalidPlan;
  SeamSink sink(core);
  const FlushResult result = core.layout.driver->flush(*core.layout.typography, sink);
  // A refused flush returns with the dirty flag still set, so the next call tries again.
  if (result.failed != 0) return static_cast<CoreStatus>(result.status);
  core.seam.dirty = false;
  return CoreStatus::Success;
}

CoreStatus CoreTurnSteps::settle_layout() {
  return flush_layout_now(core_);
}

CommitOutcome CoreTurnSteps::commit_turn(const DemandCheckpoint& checkpoint,
                                         std::uint64_t turn_number, PlanStateClone&) {
  changed_ = false;
  // Staging appends the change records and splice batches that the commit below reads, so it has
  // to come first.
  if (store_) {
    if (CoreStatus s = store_->stage_writes(core_); !is_success(s)) return {s, false};
  }
  scene_copy_ = core_.scene;
  lists_copy_ = core_.lists;
  turn_number_ = turn_number;
  auto result =
      telso::commit_turn(core_, checkpoint, turn_number, *scene_copy_, *lists_copy_, pools_);
  if (!result.ok()) {
    changed_ = false;
    return {result.error(), false};
  }
  changed_ = result.value().changed;
  changes_ = std::move(result).value().changes;
  return {CoreStatus::Success, changed_};
}

std::optional<JournalCloseFailure> CoreTurnSteps::record_turn_outcome(const TurnScope& scope,
                                                                      CoreStatus status) {
  return telso::record_turn_outcome(core_, scope, status);
}

void CoreTurnSteps::commit_layout_turn() {
  end_layout_turn(core_.seam);
  if (core_.layout.driver) {
    // Closing can take several calls; the loop ends when the driver answers true.
    while (!core_.layout.driver->close_session()) {
    }
  }
}

void CoreTurnSteps::publish_demand_results() {
  telso::publish_demand_results(core_);
}

void CoreTurnSteps::move_committed_demand(const DemandCheckpoint& checkpoint) {
  if (changed_ && scene_copy_ && lists_copy_) {
    // The version moves only with an installed copy; a turn that changed nothing keeps the old
    // one.
    scene_copy_->version = turn_number_;
    core_.scene = std::move(*scene_copy_);
    core_.lists = std::move(*lists_copy_);
    append_scene_changes(core_.scene_changes, std::move(changes_));
  }
  changes_ = SceneChangeSet{};
  scene_copy_.reset();
  lists_copy_.reset();
  changed_ = false;
  DemandState& demand = core_.demand;
  // Only this turn's results are appended: with emitted_len 3 and five emitted, entries 3 and 4 go
  // out.
  if (demand.emitted.size() > checkpoint.emitted_len) {
    core_.outputs.insert(
        core_.outputs.end(),
        demand.emitted.begin() + static_cast<std::ptrdiff_t>(checkpoint.emitted_len),
        demand.emitted.end());
  }
  core_.carried.insert(core_.carried.end(), demand.carried.begin(), demand.carried.end());
  demand.carried.clear();
}

// The store's end_turn takes a turn that was not rolled back as committed, so after a failure
// undo_to_checkpoint must run before this. After a commit, move_committed_demand must already have
// taken the copies.
void CoreTurnSteps::rollback_journal(const DemandCheckpoint& checkpoint) {
  scene_copy_.reset();
  lists_copy_.reset();
  changed_ = false;
  changes_ = SceneChangeSet{};
  telso::rollback_journal(core_.demand, checkpoint);
  end_demand_turn(*core_.graph);
  core_.demand.phase_word = 0;
  if (store_) store_->end_turn();
}

void CoreTurnSteps::journal_checked_end() {
  core_.journal.committed_length = core_.journal.outcomes;
}

CoreStatus CoreTurnSteps::undo_to_checkpoint(const DemandCheckpoint& checkpoint) {
  // What the replay does is not logged again.
  DeltaLog taken = std::exchange(core_.demand.delta_log, DeltaLog{});
  const UndoResult result = telso::undo_to_checkpoint(taken, checkpoint.undo_len, core_);
  // Putting the taken log back discards anything logged during the replay. The store rolls back
  // even when the replay trapped.
  core_.demand.delta_log = std::move(taken);
  if (store_) store_->roll_back();
  return result.trapped ? result.code : CoreStatus::Success;
}

void CoreTurnSteps::rollback_layout_turn() {
  end_layout_turn(core_.seam);
  if (core_.layout.driver) {
    while (!core_.layout.driver->rollback_session().has_value()) {
    }
  }
}

}  // namespace telso
