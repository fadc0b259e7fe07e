// TurnError: why a turn was refused or undone, two bytes (kind, code), with
// the debug text failure messages quote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/core_status.h"
#include "support/check.h"

namespace telso {

// Codes of a refusal at the door: a turn already running, or the journal's
// scope check when a failed turn could not be closed.
enum class DoorCode : std::uint8_t {
  Busy = 0,
  Suspended = 1,
  InvalidIdentity = 2,
  WrongClass = 3,
  WrongSequence = 4,
};

constexpr std::string_view door_code_name(DoorCode c) {
  switch (c) {
    case DoorCode::Busy:
      return "Busy";
    case DoorCode::Suspended:
      return "Suspended";
    case DoorCode::InvalidIdentity:
      return "InvalidIdentity";
    case DoorCode::WrongClass:
      return "WrongClass";
    case DoorCode::WrongSequence:
      return "WrongSequence";
  }
  support::fatal("door code in range");
}

struct TurnError {
  enum class Kind : std::uint8_t {
    Door = 0,
    ResourceExhausted = 1,
    // The turn ran and was undone; the code is the CoreStatus that trapped.
    Refused = 2,
    // Kept so the numbering matches the plan's; the runner never answers it.
    InvalidPlan = 3,
  };

  Kind kind = Kind::Door;
  std::uint8_t code = 0;

  static constexpr TurnError door(DoorCode c) { return {Kind::Door, static_cast<std::uint8_t>(c)}; }
  static constexpr TurnError exhausted() { return {Kind::ResourceExhausted, 0}; }
  static constexpr TurnError refused(CoreStatus s) {
    return {Kind::Refused, static_cast<std::uint8_t>(s)};
  }
  CoreStatus status() const { return static_cast<CoreStatus>(code); }

  friend constexpr bool operator==(TurnError, TurnError) = default;
};
static_assert(sizeof(TurnError) == 2);

// "Door(Busy)", "ResourceExhausted", "Refused(Fault(InvalidPhase))".
inline std::string turn_error_debug(TurnError e) {
  switch (e.kind) {
    case TurnError::Kind::Door:
      return "Door(" + std::string(door_code_name(static_cast<DoorCode>(e.code))) + ")";
    case TurnError::Kind::ResourceExhausted:
      return "ResourceExhausted";
    case TurnError::Kind::Refused:
      return "Refused(Fault(" + core_status_debug(static_cast<CoreStatus>(e.code)) + "))";
    case TurnError::Kind::InvalidPlan:
      return "InvalidPlan";
  }
  support::fatal("turn error kind in range");
}

}  // namespace telso
