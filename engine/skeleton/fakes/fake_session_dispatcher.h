// FakeSessionDispatcher: answers inputs, navigations and the C interface's
// own turns from a script, runs clock steps over a list of due items, and
// records every call; a scripted input step may change the session's output.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core-engine/session_clock.h"
#include "engine/core-engine/session_pump.h"

namespace telso::fakes {

class FakeSessionDispatcher final : public SessionDispatcher {
 public:
  struct Step {
    SessionStatus status = SessionStatus::Accepted;
    bool changes_output = false;
  };

  std::vector<std::string> calls;
  std::vector<SessionInput::Kind> inputs;
  // Answers of dispatch_input, in order; `answer` once they run out.
  std::deque<Step> scripted;
  Dispatched answer;
  SessionStatus navigation = SessionStatus::Accepted;
  SessionStatus resize = SessionStatus::Accepted;
  SessionStatus relayout = SessionStatus::Accepted;
  std::map<std::uint32_t, ProjectedNode> nodes;
  std::vector<ViewportUnits> viewports;
  std::vector<KeyboardOverlap> overlaps;

  // Items the timers hold; a clock step runs those due by its limit in time
  // order, moving the plan clock to each and journalling it.
  std::vector<DueEntry> due;
  SessionStatus step_status = SessionStatus::Accepted;
  bool step_more = false;
  // The steps asked for; the deadline each answered is kept beside it, as
  // the step's own pointer lasts only for the call.
  std::vector<ClockStep> steps;
  std::vector<std::optional<ArmedDeadline>> answered;
  std::vector<DueEntry> ran;

  std::set<std::pair<std::uint32_t, std::uint32_t>> handlers;  // (node index, event kind)
  std::map<std::uint32_t, FieldAttributes> fields;
  std::optional<std::string> geometry_failure;

  Dispatched dispatch_input(Engine& session, const SessionEvent& event) override {
    calls.push_back("input " + std::to_string(static_cast<int>(event.input.kind())));
    inputs.push_back(event.input.kind());
    if (scripted.empty()) return answer;
    const Step step = scripted.front();
    scripted.pop_front();
    if (step.changes_output) ++session.publication.output_counter;
    return {step.status, std::nullopt};
  }

  ClockStepAnswer run_clock_step(Engine& session, const ClockStep& step) override {
    calls.push_back("clock");
    steps.push_back(step);
    steps.back().deadline = nullptr;
    answered.push_back(step.deadline ? std::optional<ArmedDeadline>(*step.deadline) : std::nullopt);
    double limit = step.time;
    if (step.reading) limit = std::min(limit, *step.reading);
    for (;;) {
      const auto next = earliest_due(due);
      if (!next || next->time > limit) break;
      due.erase(std::find_if(due.begin(), due.end(), [&](const DueEntry& d) {
        return d.time == next->time && d.kind == next->kind && d.id == next->id;
      }));
      const double move = step.reading ? *step.reading : next->time;
      (void)advance_clock(session, move - plan_clock(session));
      ran.push_back(*next);
      record_journal_entry(session.journal, session.location.current_url,
                           JournalInput{kJournalWakeKind, nullptr, "", nullptr}, step_status, {},
                           std::nullopt, plan_clock(session));
    }
    return {step_status, step_more};
  }

  SessionStatus navigate_to(Engine& session, const std::string& location) override {
    calls.push_back("navigate " + location);
    if (navigation == SessionStatus::Accepted) session.location.current_url = location;
    return navigation;
  }

  SessionStatus resize_turn(Engine&, const ViewportUnits& viewport,
                            const KeyboardOverlap& overlap) override {
    calls.push_back("resize");
    viewports.push_back(viewport);
    overlaps.push_back(overlap);
    return resize;
  }

  SessionStatus relayout_turn(Engine&) override {
    calls.push_back("relayout");
    return relayout;
  }

  std::optional<ProjectedNode> project_node(const Engine&, std::uint32_t node) override {
    const auto found = nodes.find(node);
    if (found == nodes.end()) return std::nullopt;
    return found->second;
  }

  // The fake's due list stands for every timer, whatever kind it names.
  std::optional<DueEntry> next_due_timer(Engine&, bool) override { return earliest_due(due); }

  bool has_handler(Engine&, CoreNodeName node, std::uint32_t event_kind) override {
    calls.push_back("handler " + std::to_string(event_kind));
    return handlers.count({node.index, event_kind}) != 0;
  }

  std::optional<FieldAttributes> field_attributes(const Engine&, std::uint32_t node) override {
    auto it = fields.find(node);
    if (it == fields.end()) return std::nullopt;
    return it->second;
  }

  support::Status<std::string> settle_geometry(Engine&) override {
    calls.push_back("settle_geometry");
    if (geometry_failure) return support::Err{*geometry_failure};
    return support::Unit{};
  }
};

}  // namespace telso::fakes
