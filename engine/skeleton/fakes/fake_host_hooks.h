// Recording fakes of the host record's optional objects: the actions
// feature, the native slot observer, the turn observer, the slot persistence
// hook and the host-facts source.
#pragma once

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "engine/core-plan/core_host.h"

namespace telso::fakes {

class FakeActionsFeature final : public ActionsFeature {
 public:
  std::set<std::uint32_t> handled;  // the actions it takes over
  ActionRun answer;                 // what every run answers
  std::vector<std::uint32_t> runs;
  std::vector<std::vector<Value>> snapshots;
  std::vector<bool> turn_ends;  // each end of turn's failed flag

  bool handles_action(std::uint32_t action) override;
  ActionRun run_action(const Plan&, std::uint32_t action, CodeRange,
                       const std::vector<Value>& slots) override;
  void end_of_turn(bool failed) override;
};

class FakeNativeSlotObserver final : public NativeSlotObserver {
 public:
  std::vector<std::pair<std::uint32_t, Value>> changed;
  void slot_changed(const Plan&, std::uint32_t slot, const Value& value) override;
};

class FakeSlotPersistenceHook final : public SlotPersistenceHook {
 public:
  std::vector<std::pair<std::uint32_t, Value>> committed;
  void slot_committed(const Plan&, std::uint32_t slot, const Value& value) override;
};

class FakeTurnObserver final : public TurnObserver {
 public:
  std::vector<bool> finished;  // each turn's failed flag
  void turn_finished(bool failed) override;
};

class FakeHostFactsSource final : public HostFactsSource {
 public:
  std::optional<HostFacts> facts;  // none: the host has none to give
  int asked = 0;
  std::optional<HostFacts> current_facts() override;
};

}  // namespace telso::fakes
