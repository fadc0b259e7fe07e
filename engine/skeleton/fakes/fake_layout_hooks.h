// Recording fakes of the layout seam's small hooks: the font hook, the
// environment's dependants, flush tasks and retired sessions, the solver
// chooser, a leaf class and the host text measurer.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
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

// Answers `word` for every node, recording "word <node> <second>".
class FakeFontSource final : public FontSource {
 public:
  std::uint32_t word = 0;
  std::vector<std::string> calls;
  std::uint32_t font_word(std::uint32_t node_index, std::uint32_t second) override;
};

class FakeFontHook final : public FontHook {
 public:
  std::vector<std::string> calls;  // "scale 3 1" (node, word), "restore 1 2", "root 4 5"
  std::optional<CoreStatus> scale_refusal;
  std::shared_ptr<FakeFontSource> source;  // none: the hook carries no font source
  CoreStatus text_scale_changed(std::uint32_t node_index, std::uint32_t word) override;
  void restore_note(std::uint32_t high, std::uint32_t low) override;
  void root_font_changed(std::uint32_t first, std::uint32_t second) override;
  FontSource* font_source() override { return source.get(); }
  const TextScaling* scaling = nullptr;  // answered by text_scaling()
  const TextScaling* text_scaling() const override { return scaling; }
};

class FakeEnvironmentDependants final : public EnvironmentDependants {
 public:
  std::vector<CoreId> nodes;  // answered for every mask
  std::optional<CoreStatus> refusal;
  std::vector<std::uint32_t> masks;
  int restore_notes = 0;
  std::vector<CoreId> restyled;  // every style_changed node
  std::optional<CoreStatus> style_refusal;
  CoreStatus style_changed(CoreId node, const ComputedStyle&, const ComputedStyle&) override;
  void restore_note(std::uint32_t, std::uint32_t, std::uint8_t, std::uint8_t) override;
  support::Result<std::vector<CoreId>, CoreStatus> dependants(std::uint32_t mask) override;
};

// Pending (waking the waker) for `polls_left` polls, then done with `result`.
class FakeFlushTask final : public FlushTask {
 public:
  int polls_left = 0;
  FlushResult result;
  int polls = 0;
  std::optional<FlushResult> poll(FlushWaker& waker) override;
};

// Counts its wake-ups.
class FakeFlushWaker final : public FlushWaker {
 public:
  int wakes = 0;
  void wake() override { ++wakes; }
};

// Finishes after `steps_left` more steps.
class FakeRetiredLayoutSession final : public RetiredLayoutSession {
 public:
  int steps_left = 0;
  int steps = 0;
  bool step() override;
};

// Answers from a script (not handled once it runs out), making no solver.
class FakeSolverChooser final : public SolverChooser {
 public:
  std::deque<ShortcutAnswer> answers;
  int questions = 0;
  ShortcutAnswer construct(const SolverQuestion&, std::unique_ptr<Solver>&) override;
};

class FakeLeafClass final : public LeafClass {
 public:
  std::optional<std::string_view> solver;  // what every leaf requires
  std::optional<std::string_view> required_solver(std::uint8_t, std::uint8_t,
                                                  std::uint8_t) const override;
};

// Answers one scripted size for every measurement, counting each kind.
class FakeHostTextMeasurer final : public HostTextMeasurer {
 public:
  TelsoTextMetrics answer{0, 0, 0};
  int measures = 0;
  int variants = 0;
  int repeats = 0;
  TelsoTextMetrics measure(const MeasureInput&) override;
  TelsoTextMetrics measure_variant(const MeasureInput&) override;
  TelsoTextMetrics measure_repeat(const MeasureInput&) override;
};

}  // namespace telso::fakes
