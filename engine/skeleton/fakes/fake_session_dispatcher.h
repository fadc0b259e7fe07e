// FakeSessionDispatcher: answers every step from a script (Accepted when the
// script runs out) and records each call; a step may be scripted to change
// the session's output.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core-engine/session_pump.h"

namespace telso::fakes {

class FakeSessionDispatcher final : public SessionDispatcher {
 public:
  struct Step {
    SessionStatus status = SessionStatus::Accepted;
    bool changes_output = false;
  };
  // Answers of dispatch_input and run_clock_step, in order.
  std::deque<Step> steps;
  SessionStatus navigation = SessionStatus::Accepted;
  SessionStatus resize = SessionStatus::Accepted;
  SessionStatus relayout = SessionStatus::Accepted;
  std::map<std::uint32_t, ProjectedNode> nodes;

  std::vector<std::string> calls;
  std::vector<SessionInput::Kind> inputs;
  std::vector<ViewportUnits> viewports;
  std::vector<KeyboardOverlap> overlaps;

  Dispatched dispatch_input(Engine& session, const SessionEvent& event) override {
    calls.push_back("input");
    inputs.push_back(event.input.kind());
    return {take(session), std::nullopt};
  }
  SessionStatus run_clock_step(Engine& session, const SessionEvent&) override {
    calls.push_back("clock");
    return take(session);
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

 private:
  SessionStatus take(Engine& session) {
    if (steps.empty()) return SessionStatus::Accepted;
    const Step step = steps.front();
    steps.pop_front();
    if (step.changes_output) ++session.publication.output_counter;
    return step.status;
  }
};

}  // namespace telso::fakes
