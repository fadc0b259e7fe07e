// The transition shorthand of style texts ("opacity 200ms ease-in 50ms, scale 1s").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motion/transition.h"
#include "support/result.h"

namespace telso {

enum class TransitionCheckError : uint8_t {
  DurationNotFinite,
  DelayNotFinite,
  NegativeDuration,
  SpringWithDuration,
  SpringNegativeDelay,
  StiffnessNotFinite,
  DampingNotFinite,
  MassNotFinite,
  StiffnessNotPositive,
  DampingNegative,
  MassNotPositive,
  SpringNotFinite,
  EasingNotFinite,
  BezierXOutsideUnit,
  StepsCountZero,
  StepsOneWithNone,
  TooFewStops,
  StopsDecreasing,
  StopOutsideUnit,
  TooManyStops,
};

enum class MotionErrorKind : uint8_t {
  Structure,  // with a message
  MalformedTime,
  UnknownProperty,
  UnknownWord,
  EasingArguments,  // with the function name
  TooManyTransitions,
  CheckFailed,  // with the check error
};

struct MotionError {
  MotionErrorKind kind;
  std::string message;
  std::string part;
  std::string function;
  TransitionCheckError check = TransitionCheckError::DurationNotFinite;
};

// The transitions of a text (none for "" and "none"), each checked.
support::Result<std::vector<Transition>, MotionError> parse_transitions(std::string_view text);

std::optional<TransitionCheckError> check_transition(const Transition& t);

// The 32-bit slot of a transition; nothing for steps and linear stops, or values that do not fit.
std::optional<TransitionSlot> transition_slot(const Transition& t);

// Parses, checks and writes the transitions into `part`: in normal mode the per-property slots,
// in layout mode the layout slot. A text that does not parse leaves `part` unchanged.
bool parse_motion_timing(TransitionPart& part, std::string_view text, bool layout_mode);

}  // namespace telso
