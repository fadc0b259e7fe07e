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

  Dispatched dispatch_input(Engine& session, const SessionEvent& event) override;

  ClockStepAnswer run_clock_step(Engine& session, const ClockStep& step) override;

  SessionStatus navigate_to(Engine& session, const std::string& location) override;

  SessionStatus resize_turn(Engine&, const ViewportUnits& viewport,
                            const KeyboardOverlap& overlap) override;

  SessionStatus relayout_turn(Engine&) override;

  std::optional<ProjectedNode> project_node(const Engine&, std::uint32_t node) override;

  // The fake's due list stands for every timer, whatever kind it names.
  std::optional<DueEntry> next_due_timer(Engine&, bool) override;

  bool has_handler(Engine&, CoreNodeName node, std::uint32_t event_kind) override;

  std::optional<FieldAttributes> field_attributes(const Engine&, std::uint32_t node) override;

  support::Status<std::string> settle_geometry(Engine&) override;
};

}  // namespace telso::fakes
