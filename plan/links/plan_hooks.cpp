/*
 * Guards calls through optional function pointers: an absent host hook becomes a Malformed error,
 * an absent plan hook an empty optional.
 */
#include "plan/links/plan_hooks.h"

namespace telso {

support::Result<Value, EvalError> host_hook_value(const std::optional<HostHook>& hook, void* host,
                                                  std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                                  std::uint64_t d) {
  if (!hook || !hook->call) {
    EvalError error;
    error.kind = EvalErrorKind::Malformed;
    return support::Err(std::move(error));
  }
  return hook->call(hook->context, host, a, b, c, d);
}

std::optional<std::uint64_t> call_plan_hook(const LinkedCapability& record, const void* plan,
                                            std::uint64_t argument, std::uint32_t selector) {
  // The lowest bit picks the hook, so 3 means the sub-record's; if that is absent, the record's
  // own hook is not tried instead.
  const PlanHook hook = (selector & 1) ? (record.sub ? record.sub->hook : nullptr) : record.hook;
  if (!hook) return std::nullopt;
  return hook(plan, argument, record.context, selector);
}

}  // namespace telso
