// The session fault an evaluation error becomes, and the route-guard flag a
// turn body reads after settlement.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "engine/core-eval/eval_error.h"
#include "plan/plan.h"

namespace telso {

// A slot's value broke its declaration: the slot's name, by the error's flag.
struct TypedSlotFault {
  std::string slot;
};
struct UntypedSlotFault {
  std::string slot;
};
using SessionFault = std::variant<EvalError, TypedSlotFault, UntypedSlotFault>;

SessionFault fault_from_eval_error(const Plan& plan, const EvalError& error);

struct RouteGuardFlag {
  std::uint32_t held = 0;
  std::uint32_t value = 0;
};

// The value of the first record whose held word is set.
std::optional<std::uint32_t> first_set_flag(std::span<const RouteGuardFlag> guards);

}  // namespace telso
