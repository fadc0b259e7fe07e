/*
 * Scripts a session's turns: inputs take queued steps, other turns return preset statuses, and
 * clock steps work through `due`. Most calls add a line to `calls`, but project_node,
 * next_due_timer and field_attributes leave none. Some turns also change the session itself,
 * namely its output counter, plan clock, journal and current URL.
 */
#include "engine/skeleton/fakes/fake_session_dispatcher.h"

namespace telso::fakes {

Dispatched FakeSessionDispatcher::dispatch_input(Engine& session, const SessionEvent& event) {
  calls.push_back("input " + std::to_string(static_cast<int>(event.input.kind())));
  inputs.push_back(event.input.kind());
  if (scripted.empty()) return answer;
  const Step step = scripted.front();
  scripted.pop_front();
  // The counter moves on the step's flag alone, whatever status it returns.
  if (step.changes_output) ++session.publication.output_counter;
  return {step.status, std::nullopt};
}

ClockStepAnswer FakeSessionDispatcher::run_clock_step(Engine& session, const ClockStep& step) {
  calls.push_back("clock");
  steps.push_back(step);
  steps.back().deadline = nullptr;
  // Read from the caller's step, since the logged copy has just had its pointer cleared.
  answered.push_back(step.deadline ? std::optional<ArmedDeadline>(*step.deadline) : std::nullopt);
  double limit = step.time;
  // The earlier of the two times is the limit: with time 50 and reading 40, items at 30 and 40 run
  // and one at 45 stays.
  if (step.reading) limit = std::min(limit, *step.reading);
  for (;;) {
    const auto next = earliest_due(due);
    if (!next || next->time > limit) break;
    // Removes one entry per pass, so identical entries each get their own run. Without the erase
    // the loop would pick the same item forever.
    due.erase(std::find_if(due.begin(), due.end(), [&](const DueEntry& d) {
      return d.time == next->time && d.kind == next->kind && d.id == next->id;
    }));
    // With a reading the clock goes straight to it, so for items at 30 and 40 and a reading of 40
    // the second move is 0. Without one it goes to each item's own time. advance_clock takes the
    // difference, not the target.
    const double move = step.reading ? *step.reading : next->time;
    (void)advance_clock(session, move - plan_clock(session));
    ran.push_back(*next);
    // Journalled after the clock has moved, so the entry carries the new plan time.
    record_journal_entry(session.journal, session.location.current_url,
                         JournalInput{kJournalWakeKind, nullptr, "", nullptr}, step_status, {},
                         std::nullopt, plan_clock(session));
  }
  return {step_status, step_more};
}

SessionStatus FakeSessionDispatcher::navigate_to(Engine& session, const std::string& location) {
  calls.push_back("navigate " + location);
  // A navigation that is not accepted is logged but leaves the URL alone.
  if (navigation == SessionStatus::Accepted) session.location.current_url = location;
  return navigation;
}

SessionStatus FakeSessionDispatcher::resize_turn(Engine&, const ViewportUnits& viewport,
                                                 const KeyboardOverlap& overlap) {
  calls.push_back("resize");
  viewports.push_back(viewport);
  overlaps.push_back(overlap);
  return resize;
}

SessionStatus FakeSessionDispatcher::relayout_turn(Engine&) {
  calls.push_back("relayout");
  return relayout;
}

std::optional<ProjectedNode> FakeSessionDispatcher::project_node(const Engine&,
                                                                 std::uint32_t node) {
  const auto found = nodes.find(node);
  if (found == nodes.end()) return std::nullopt;
  return found->second;
}

std::optional<DueEntry> FakeSessionDispatcher::next_due_timer(Engine&, bool) {
  return earliest_due(due);
}

bool FakeSessionDispatcher::has_handler(Engine&, CoreNodeName node, std::uint32_t event_kind) {
  calls.push_back("handler " + std::to_string(event_kind));
  // Only the node's index and the event kind are matched; its generation is ignored.
  return handlers.count({node.index, event_kind}) != 0;
}

std::optional<FieldAttributes> FakeSessionDispatcher::field_attributes(const Engine&,
                                                                       std::uint32_t node) {
  auto it = fields.find(node);
  if (it == fields.end()) return std::nullopt;
  return it->second;
}

support::Status<std::string> FakeSessionDispatcher::settle_geometry(Engine&) {
  calls.push_back("settle_geometry");
  if (geometry_failure) return support::Err{*geometry_failure};
  return support::Unit{};
}

}  // namespace telso::fakes
