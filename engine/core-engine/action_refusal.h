// ActionRefusal: why an action, a handler or a turn body was refused, with
// the diagnostic code a failure record reports; and the codes and fixes of
// the layout refusal reasons an open or a navigation reports.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/core-eval/eval_error.h"
#include "engine/core-plan/turn_error.h"
#include "engine/core/core_status.h"

namespace telso {

inline constexpr std::string_view kGeneralLayoutFix =
    "repair the plan or launch URL, or regenerate its evaluator links";

struct LayoutRefusalText {
  std::string_view code;
  std::string_view fix;
};

inline constexpr std::array<LayoutRefusalText, 15> kLayoutRefusalTexts = {{
    {"layout.grid-track-limit", "limit the grid to 4,096 tracks per axis"},
    {"layout.writing-mode", kGeneralLayoutFix},
    {"layout.positioned-block-alignment", kGeneralLayoutFix},
    {"layout.solver.flex", kGeneralLayoutFix},
    {"layout.solver.grid", kGeneralLayoutFix},
    {"layout.solver.inline", kGeneralLayoutFix},
    {"layout.solver.columns", kGeneralLayoutFix},
    {"layout.solver", kGeneralLayoutFix},
    {"layout.space", kGeneralLayoutFix},
    {"layout.fragmentation", kGeneralLayoutFix},
    {"layout.length", kGeneralLayoutFix},
    {"layout.measured-leaf", kGeneralLayoutFix},
    {"layout.node", kGeneralLayoutFix},
    {"layout.font-range", "keep each font size at or under 3,355,443 points"},
    {"layout.reverse-scroll", "put the reversed row or column inside the scroll container"},
}};

constexpr LayoutRefusalText layout_refusal_text(LayoutRefusalReason reason) {
  return kLayoutRefusalTexts[static_cast<std::uint8_t>(reason)];
}

// None for any text that is not one of the fifteen codes.
constexpr std::optional<LayoutRefusalReason> layout_reason_of_code(std::string_view code) {
  for (std::size_t i = 0; i < kLayoutRefusalTexts.size(); ++i)
    if (kLayoutRefusalTexts[i].code == code) return static_cast<LayoutRefusalReason>(i);
  return std::nullopt;
}

struct SlotIdentity {
  std::uint32_t slot = 0;
  std::uint32_t generation = 0;
};

namespace event_refusal {
struct UnknownTarget {
  SlotIdentity node;
};
struct MissingHandler {
  std::uint32_t event_kind = 0;
};
struct ControlPayload {
  std::string text;
};
struct Argument {
  EvalError error;
};
}  // namespace event_refusal

// Why a handler could not be resolved or its bound arguments evaluated.
using EventRefusal = std::variant<event_refusal::UnknownTarget, event_refusal::MissingHandler,
                                  event_refusal::ControlPayload, event_refusal::Argument>;

namespace action_refusal {
struct UnknownAction {
  std::uint32_t action = 0;
};
struct Event {
  EventRefusal refusal;
};
struct Trap {
  EvalError error;
};
struct Core {
  TurnError error;
};
struct Arity {
  std::string action;
  std::uint64_t expected = 0;
  std::uint64_t actual = 0;
};
struct ArgumentType {
  std::string action;
  std::string param;
};
struct NonFiniteValue {
  std::string name;
};
struct NonFiniteDerive {
  std::string name;
};
struct SlotType {
  std::uint32_t slot = 0;
};
struct StringTooLong {
  std::string name;
};
struct NonFiniteClock {};
struct ClockOutOfRange {};
struct MissingRouter {};
struct RouterRefused {};
}  // namespace action_refusal

// The variant index is the refusal's number (0 UnknownAction ... 13
// RouterRefused).
using ActionRefusal =
    std::variant<action_refusal::UnknownAction, action_refusal::Event, action_refusal::Trap,
                 action_refusal::Core, action_refusal::Arity, action_refusal::ArgumentType,
                 action_refusal::NonFiniteValue, action_refusal::NonFiniteDerive,
                 action_refusal::SlotType, action_refusal::StringTooLong,
                 action_refusal::NonFiniteClock, action_refusal::ClockOutOfRange,
                 action_refusal::MissingRouter, action_refusal::RouterRefused>;

// The layout refusal a failed turn names: a trap whose code is a layout
// refusal reason.
inline std::optional<LayoutRefusalReason> layout_reason_of(const ActionRefusal& refusal) {
  const auto* core = std::get_if<action_refusal::Core>(&refusal);
  if (core == nullptr || core->error.kind != TurnError::Kind::Refused) return std::nullopt;
  if (core->error.code > static_cast<std::uint8_t>(LayoutRefusalReason::ReverseScroll))
    return std::nullopt;
  return static_cast<LayoutRefusalReason>(core->error.code);
}

// The diagnostic code a failure record reports for the refusal. A trap
// reports "action.trap"; callers that know a more precise code (a source
// argument, or the trap's own) report that instead.
inline std::string_view action_refusal_code(const ActionRefusal& refusal) {
  constexpr std::string_view codes[] = {
      "action.refused",
      "action.event",
      "action.trap",
      "action.refused",
      "action.arguments",
      "action.arguments",
      "action.non-finite-value",
      "action.non-finite-derive",
      "action.slot-type",
      "action.string-too-long",
      "action.refused",
      "action.refused",
      "action.refused",
      "action.refused",
  };
  if (const auto reason = layout_reason_of(refusal)) return layout_refusal_text(*reason).code;
  return codes[refusal.index()];
}

}  // namespace telso
