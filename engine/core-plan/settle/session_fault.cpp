/*
 * Turns evaluation errors into session faults, and picks the first held guard record.
 */
#include "engine/core-plan/settle/session_fault.h"

#include "support/check.h"

namespace telso {

SessionFault fault_from_eval_error(const Plan& plan, const EvalError& error) {
  if (error.kind != EvalErrorKind::SlotValue) return error;
  // For a SlotValue error, detail is the index of a slot row; other kinds pass through unchanged.
  support::expect(error.detail < plan.slots.size(), "validated slot row");
  std::string name(plan_string(plan, plan.slots[error.detail].name));
  if (error.flag) return TypedSlotFault{std::move(name)};
  return UntypedSlotFault{std::move(name)};
}

// Tests held, not value, so a held record with value 0 still returns 0 rather than nullopt.
std::optional<std::uint32_t> first_set_flag(std::span<const RouteGuardFlag> guards) {
  for (const RouteGuardFlag& guard : guards)
    if (guard.held != 0) return guard.value;
  return std::nullopt;
}

}  // namespace telso
