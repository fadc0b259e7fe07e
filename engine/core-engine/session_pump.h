// The session pump: pop_session_event handles at most one queued event
// (after the application fence check), run_until_idle pops until the ring
// is empty, and apply_app_fence follows the application's fence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core-data/data_book.h"
#include "engine/core-engine/engine.h"
#include "engine/core-engine/session_clock.h"
#include "engine/core-engine/session_status.h"
#include "scene/scene_publisher.h"
#include "support/result.h"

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

// What decides whether a plan node is a password field.
struct FieldAttributes {
  std::string element;                      // the element name
  std::optional<std::string> type;          // the type attribute, when the node carries one
  std::optional<std::string> default_type;  // the plan's default for the node
};

// Plan events the pump asks handlers for.
inline constexpr std::uint32_t kEventDragleave = 69;
inline constexpr std::uint32_t kEventDragend = 89;

// What the pump hands on: inputs to the input dispatcher, clock steps to
// the clock, and the fence's location to the router; the turns the C
// interface runs outside the ring (resize, relayout); and what both ask of
// the plan state. The turn machinery implements it.
class SessionDispatcher {
 public:
  virtual ~SessionDispatcher() = default;
  virtual Dispatched dispatch_input(Engine& session, const SessionEvent& event) = 0;
  // Runs every item due by the step's limit, each in its own turn; the
  // step records its own journal entries.
  virtual ClockStepAnswer run_clock_step(Engine& session, const ClockStep& step) = 0;
  // Accepted when the router value is unchanged or the navigation commits,
  // CommitRefused otherwise.
  virtual SessionStatus navigate_to(Engine& session, const std::string& location) = 0;
  // The earliest due plan timer, when one is armed; the data book and the
  // live-time entries are read from the host record.
  virtual std::optional<DueEntry> next_due_timer(Engine& session, bool has_live_clock) = 0;
  // Whether the node has a handler for the plan event.
  virtual bool has_handler(Engine& session, CoreNodeName node, std::uint32_t event_kind) = 0;
  // None for a node the plan does not know.
  virtual std::optional<FieldAttributes> field_attributes(const Engine& session,
                                                          std::uint32_t node) = 0;
  // Turns the laid-out geometry into facts, running a turn when they
  // changed, before a revision is taken; the error is the failure text.
  virtual support::Status<std::string> settle_geometry(Engine& session) = 0;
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

// Pops until the ring is empty; true when the journal grew meanwhile.
bool run_until_idle(Engine& session, SessionDispatcher& dispatcher);

// Empties the texts of an input before it is recorded (following aimed
// wrappers): native events and text lose their text, reports their text
// and text range.
void redact_secret_input(SessionInput& input);

// Whether the input types into or changes a password field.
bool is_secret_input(Engine& session, SessionDispatcher& dispatcher, const SessionInput& input);

// A text area is never a password field; otherwise the type (or the plan's
// default) decides, ignoring ASCII case.
bool is_password_field(const FieldAttributes& field);

// The engine node an aimed native event reaches, when the shown publication
// still accepts it.
std::optional<CoreNodeName> resolve_input_target(Engine& session, SessionDispatcher& dispatcher,
                                                 const SceneTarget& target,
                                                 std::uint32_t native_kind);

}  // namespace telso
