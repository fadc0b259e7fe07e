// The records of a session's event ring: SessionInput (what the host
// reported), SessionEvent (one ring slot), and the identity records the host
// holds and hands back with aimed inputs and wakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace telso {

// What the session shows: the host passes it back with every aimed input.
struct ShownIdentity {
  std::uint64_t reply_identity = 0;  // non-zero counter value
  std::uint64_t session = 0;
  std::uint64_t tag = 0;  // 53-bit, bit 52 set, unpredictable
  friend bool operator==(const ShownIdentity&, const ShownIdentity&) = default;
};
static_assert(sizeof(ShownIdentity) == 24);
static_assert(offsetof(ShownIdentity, session) == 8);
static_assert(offsetof(ShownIdentity, tag) == 16);

// The deadline handed to the host to arm a wake, given back with the wake.
struct ArmedDeadline {
  std::uint64_t reply_identity = 0;  // of the session's ShownIdentity; never 0 when issued
  std::uint64_t session = 0;
  std::uint64_t tag = 0;   // of the session's ShownIdentity
  double deadline = 0;     // plan-clock milliseconds
  double computed_at = 0;  // the plan clock when the deadline was computed
  double tolerance = 0;    // always 0
  std::uint64_t arm_identity = 0;
  friend bool operator==(const ArmedDeadline&, const ArmedDeadline&) = default;
};
static_assert(sizeof(ArmedDeadline) == 56);
static_assert(offsetof(ArmedDeadline, deadline) == 24);
static_assert(offsetof(ArmedDeadline, tolerance) == 40);
static_assert(offsetof(ArmedDeadline, arm_identity) == 48);

// A node as the host saw it in a revision.
struct SceneTarget {
  std::uint64_t revision = 0;
  std::uint32_t node = 0;
  std::uint32_t generation = 0;
  friend bool operator==(const SceneTarget&, const SceneTarget&) = default;
};
static_assert(sizeof(SceneTarget) == 16);

// The engine's decision on the last native event it processed.
struct NativeDecision {
  std::uint64_t word = 0;
  std::uint32_t node = 0;
  std::uint32_t generation = 0;
  std::uint32_t left_to_host = 0;  // non-zero: the host performs the default action
  std::uint32_t unused = 0;
};
static_assert(sizeof(NativeDecision) == 24);

// Native event kinds are below this bound.
inline constexpr std::uint32_t kNativeKindLimit = 40;

struct SessionInput;

namespace input {
struct Native {
  std::string text;
  std::uint64_t target_revision = 0;
  std::uint32_t target_node = 0;
  std::uint32_t target_generation = 0;
  std::uint64_t argument = 0;
  std::uint32_t native_kind = 0;
};
struct Press {
  std::uint32_t node = 0;
};
struct Text {
  std::string text;
  std::uint32_t node = 0;
};
struct Back {};
struct DismissToVisit {
  std::uint64_t visit = 0;
};
struct ScrollRequest {
  std::uint64_t answered = 0;
  double new_offset = 0;
  double largest_offset = 0;
  std::uint64_t command = 0;  // 0 to 4
  double value = 0;
  std::uint32_t node = 0;
};
struct ClockAdvance {
  std::uint64_t has_delta = 0;
  double delta = 0;
};
struct Report {
  std::string text;
  std::uint64_t session = 0;
  std::uint64_t revision = 0;
  std::uint32_t generation = 0;
  std::uint32_t node = 0;
  std::uint32_t node_generation = 0;
  std::uint32_t edit_number = 0;
  std::uint32_t report_kind = 0;
  std::uint32_t control_kind = 0;
  std::uint32_t range_start = 0;
  std::uint32_t range_length = 0;
};
// An input the host aimed at a node of a revision; the wrapped input is its
// own heap record.
struct Targeted {
  std::unique_ptr<SessionInput> input;
  std::uint64_t target_revision = 0;
  std::uint32_t target_generation = 0;
};
struct Submit {
  SceneTarget target;
};
// Kinds 10 and 11: refused by the dispatcher.
struct Reserved10 {};
struct Reserved11 {};
}  // namespace input

// Kinds in this order (the variant index is the kind number). Kinds 12 and up
// never enter the ring; the session journal numbers its own entries there.
struct SessionInput {
  enum class Kind : std::uint8_t {
    Native = 0,
    Press = 1,
    Text = 2,
    Back = 3,
    DismissToVisit = 4,
    ScrollRequest = 5,
    ClockAdvance = 6,
    Report = 7,
    Targeted = 8,
    Submit = 9,
    Reserved10 = 10,
    Reserved11 = 11,
  };
  using Payload =
      std::variant<input::Native, input::Press, input::Text, input::Back, input::DismissToVisit,
                   input::ScrollRequest, input::ClockAdvance, input::Report, input::Targeted,
                   input::Submit, input::Reserved10, input::Reserved11>;
  Payload payload;

  Kind kind() const { return static_cast<Kind>(payload.index()); }
};

// Journal entry kinds beyond the input kinds.
inline constexpr std::uint32_t kJournalOpenKind = 12;
inline constexpr std::uint32_t kJournalWakeKind = 16;
// A delivered work result.
inline constexpr std::uint32_t kJournalDeliveryKind = 14;

// One slot of the event ring.
struct SessionEvent {
  std::uint64_t frame_sample_tag = 0;  // 1: frame_time was sampled at push
  double frame_time = 0;
  SessionInput input;
  // All zero for an input event; a wake carries a copy of the deadline it
  // answers, whose first word is never 0.
  ArmedDeadline wake;
  double wake_time = 0;
  std::optional<double> input_time;  // a checked reading of the session clock
  std::uint8_t secret = 0;           // types into or changes a password field
  std::uint8_t targeted = 0;         // came through the host's aimed path

  bool is_wake() const { return wake.reply_identity != 0; }
};

}  // namespace telso
