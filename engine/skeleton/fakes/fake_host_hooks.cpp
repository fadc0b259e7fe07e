/*
 * Records what the host's optional objects are told and returns preset answers, without acting on
 * any of it. Asking handles_action leaves no trace; only an actual run_action does.
 */
#include "engine/skeleton/fakes/fake_host_hooks.h"

namespace telso::fakes {

bool FakeActionsFeature::handles_action(std::uint32_t action) {
  return handled.count(action) != 0;
}

ActionRun FakeActionsFeature::run_action(const Plan&, std::uint32_t action, CodeRange,
                                         const std::vector<Value>& slots) {
  runs.push_back(action);
  // Copies the slots, so later turns cannot alter the snapshot; snapshots[i] belongs to the action
  // in runs[i].
  snapshots.push_back(slots);
  return answer;
}

void FakeActionsFeature::end_of_turn(bool failed) {
  turn_ends.push_back(failed);
}

void FakeNativeSlotObserver::slot_changed(const Plan&, std::uint32_t slot, const Value& value) {
  changed.emplace_back(slot, value);
}

void FakeSlotPersistenceHook::slot_committed(const Plan&, std::uint32_t slot, const Value& value) {
  committed.emplace_back(slot, value);
}

void FakeTurnObserver::turn_finished(bool failed) {
  finished.push_back(failed);
}

std::optional<HostFacts> FakeHostFactsSource::current_facts() {
  ++asked;
  return facts;
}

}  // namespace telso::fakes
