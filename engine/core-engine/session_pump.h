// The session pump: pop_session_event handles at most one queued event
// (after the application fence check), run_until_idle pops until the ring
// is empty, and apply_app_fence follows the application's fence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core-engine/engine.h"
#include "engine/core-engine/session_status.h"

namespace telso {

// The projection kind of a scroller, and the event kind of a scroll.
inline constexpr std::uint8_t kScrollProjectionKind = 5;
inline constexpr std::uint32_t kScrollEventKind = 12;

struct ProjectedNode {
  std::uint8_t kind = 0;
  bool handles_scroll = false;
};

struct Dispatched {
  SessionStatus status = SessionStatus::Accepted;
  std::optional<std::uint64_t> mark;  // how far the handled event's committed work reaches
};

// What the pump hands on: inputs to the input dispatcher, wakes to the
// clock, and the fence's location to the router; and the turns the C
// interface runs outside the ring (resize, relayout) with the one plan-state
// question it asks. The turn machinery implements it.
class SessionDispatcher {
 public:
  virtual ~SessionDispatcher() = default;
  virtual Dispatched dispatch_input(Engine& session, const SessionEvent& event) = 0;
  // A wake whose deadline the session accepted; the clock records its own
  // journal entries.
  virtual SessionStatus run_clock_step(Engine& session, const SessionEvent& wake) = 0;
  // Accepted when the router value is unchanged or the navigation commits,
  // CommitRefused otherwise.
  virtual SessionStatus navigate_to(Engine& session, const std::string& location) = 0;
  // Installs a new viewport and lays the session out again; Accepted when
  // the turn committed.
  virtual SessionStatus resize_turn(Engine& session, const ViewportUnits& viewport,
                                    const KeyboardOverlap& overlap) = 0;
  // Lays the session out again after its typography changed.
  virtual SessionStatus relayout_turn(Engine& session) = 0;
  // What the plan state shows for a published node number: its projection
  // kind and whether its plan node handles scrolling; none when the number
  // names no live node.
  virtual std::optional<ProjectedNode> project_node(const Engine& session, std::uint32_t node) = 0;
};

// True when the fence moved since the session last looked; the ring is then
// emptied and older window intents dropped.
bool apply_app_fence(Engine& session, SessionDispatcher& dispatcher);

// Idle when the ring was empty.
SessionStatus pop_session_event(Engine& session, SessionDispatcher& dispatcher);

void run_until_idle(Engine& session, SessionDispatcher& dispatcher);

// Empties the texts of an input before it is recorded (following aimed
// wrappers): native events and text lose their text, reports their text
// and text range.
void redact_secret_input(SessionInput& input);

}  // namespace telso
