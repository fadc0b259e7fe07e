// Recording fakes of the layout seam's small hooks: the font hook, the
// environment's dependants, flush tasks and retired sessions, the solver
// chooser, a leaf class and the host text measurer.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core-layout/host_text_measurer.h"
#include "engine/core-layout/layout_driver.h"
#include "engine/core/layout_seam.h"
#include "layout/api/leaf_record.h"
#include "layout/api/solver.h"

namespace telso::fakes {

class FakeFontHook final : public FontHook {
 public:
  std::vector<std::string> calls;  // "scale 3", "restore 1 2", "root 4 5"
  void text_scale_changed(std::uint32_t scale) override {
    calls.push_back("scale " + std::to_string(scale));
  }
  void restore_note(std::uint32_t high, std::uint32_t low) override {
    calls.push_back("restore " + std::to_string(high) + " " + std::to_string(low));
  }
  void root_font_changed(std::uint32_t first, std::uint32_t second) override {
    calls.push_back("root " + std::to_string(first) + " " + std::to_string(second));
  }
};

class FakeEnvironmentDependants final : public EnvironmentDependants {
 public:
  std::vector<CoreId> nodes;  // answered for every mask
  std::optional<CoreStatus> refusal;
  std::vector<std::uint32_t> masks;
  int restore_notes = 0;
  void restore_note(std::uint32_t, std::uint32_t, std::uint8_t, std::uint8_t) override {
    ++restore_notes;
  }
  support::Result<std::vector<CoreId>, CoreStatus> dependants(std::uint32_t mask) override {
    masks.push_back(mask);
    if (refusal) return support::Err{*refusal};
    return nodes;
  }
};

// Pending for `polls_left` polls, then done with `result`.
class FakeFlushTask final : public FlushTask {
 public:
  int polls_left = 0;
  FlushResult result;
  int polls = 0;
  std::optional<FlushResult> poll() override {
    ++polls;
    if (polls_left > 0) {
      --polls_left;
      return std::nullopt;
    }
    return result;
  }
};

// Finishes after `steps_left` more steps.
class FakeRetiredLayoutSession final : public RetiredLayoutSession {
 public:
  int steps_left = 0;
  int steps = 0;
  bool step() override {
    ++steps;
    if (steps_left > 0) --steps_left;
    return steps_left == 0;
  }
};

// Answers from a script (not handled once it runs out), making no solver.
class FakeSolverChooser final : public SolverChooser {
 public:
  std::deque<ShortcutAnswer> answers;
  int questions = 0;
  ShortcutAnswer construct(const SolverQuestion&, std::unique_ptr<Solver>&) override {
    ++questions;
    if (answers.empty()) return {};
    ShortcutAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

class FakeLeafClass final : public LeafClass {
 public:
  std::optional<std::string_view> solver;  // what every leaf requires
  std::optional<std::string_view> required_solver(std::uint8_t, std::uint8_t,
                                                  std::uint8_t) const override {
    return solver;
  }
};

// Answers one scripted size for every measurement, counting each kind.
class FakeHostTextMeasurer final : public HostTextMeasurer {
 public:
  TelsoTextMetrics answer{0, 0, 0};
  int measures = 0;
  int variants = 0;
  int repeats = 0;
  TelsoTextMetrics measure(const MeasureInput&) override {
    ++measures;
    return answer;
  }
  TelsoTextMetrics measure_variant(const MeasureInput&) override {
    ++variants;
    return answer;
  }
  TelsoTextMetrics measure_repeat(const MeasureInput&) override {
    ++repeats;
    return answer;
  }
};

}  // namespace telso::fakes
