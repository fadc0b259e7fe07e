/*
 * Supplies scripted answers for the layout hooks while keeping text logs, node lists or plain
 * counters of how they were used. Calls are recorded before the answer is chosen, so a refused
 * call still shows up. Polling and stepping count down to completion, which lets a test decide how
 * long the work appears to take.
 */
#include "engine/skeleton/fakes/fake_layout_hooks.h"

namespace telso::fakes {

std::uint32_t FakeFontSource::font_word(std::uint32_t node_index, std::uint32_t second) {
  calls.push_back("word " + std::to_string(node_index) + " " + std::to_string(second));
  return word;
}

CoreStatus FakeFontHook::text_scale_changed(std::uint32_t node_index, std::uint32_t word) {
  calls.push_back("scale " + std::to_string(node_index) + " " + std::to_string(word));
  // With no refusal set the hook reports Success.
  return scale_refusal.value_or(CoreStatus::Success);
}

void FakeFontHook::restore_note(std::uint32_t high, std::uint32_t low) {
  calls.push_back("restore " + std::to_string(high) + " " + std::to_string(low));
}

void FakeFontHook::root_font_changed(std::uint32_t first, std::uint32_t second) {
  calls.push_back("root " + std::to_string(first) + " " + std::to_string(second));
}

CoreStatus FakeEnvironmentDependants::style_changed(CoreId node, const ComputedStyle&,
                                                    const ComputedStyle&) {
  restyled.push_back(node);
  return style_refusal.value_or(CoreStatus::Success);
}

void FakeEnvironmentDependants::restore_note(std::uint32_t, std::uint32_t, std::uint8_t,
                                             std::uint8_t) {
  ++restore_notes;
}

support::Result<std::vector<CoreId>, CoreStatus> FakeEnvironmentDependants::dependants(
    std::uint32_t mask) {
  // The mask is kept but does not filter: the same nodes come back for each mask.
  masks.push_back(mask);
  if (refusal) return support::Err{*refusal};
  return nodes;
}

std::optional<FlushResult> FakeFlushTask::poll(FlushWaker& waker) {
  ++polls;
  // With polls_left at 2, the first two polls are pending and the third returns result, as does
  // each poll after it. The waker is woken before each pending answer, since a driver that waits
  // for a wake would otherwise never poll again.
  if (polls_left > 0) {
    --polls_left;
    waker.wake();
    return std::nullopt;
  }
  return result;
}

bool FakeRetiredLayoutSession::step() {
  ++steps;
  // The countdown comes before the test, so steps_left of 2 gives false then true, while 1 and 0
  // both finish on the first step. The guard stops it going below zero, where it would never
  // finish.
  if (steps_left > 0) --steps_left;
  return steps_left == 0;
}

ShortcutAnswer FakeSolverChooser::construct(const SolverQuestion&, std::unique_ptr<Solver>&) {
  ++questions;
  if (answers.empty()) return {};
  // Copied out before pop_front destroys the front element. The solver output is left untouched
  // whatever the answer says.
  ShortcutAnswer answer = answers.front();
  answers.pop_front();
  return answer;
}

std::optional<std::string_view> FakeLeafClass::required_solver(std::uint8_t, std::uint8_t,
                                                               std::uint8_t) const {
  return solver;
}

TelsoTextMetrics FakeHostTextMeasurer::measure(const MeasureInput&) {
  ++measures;
  return answer;
}

TelsoTextMetrics FakeHostTextMeasurer::measure_variant(const MeasureInput&) {
  ++variants;
  return answer;
}

TelsoTextMetrics FakeHostTextMeasurer::measure_repeat(const MeasureInput&) {
  ++repeats;
  return answer;
}

}  // namespace telso::fakes
