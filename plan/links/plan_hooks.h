// The optional hooks a turn calls: the host hook that produces a value and
// the plan hooks a linked capability carries.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/core-eval/eval_error.h"
#include "plan/value.h"
#include "support/result.h"

namespace telso {

// A host hook: called with its context, the host's operations record and
// four arguments whose meaning its callers fix.
struct HostHook {
  support::Result<Value, EvalError> (*call)(void* context, void* host, std::uint64_t a,
                                            std::uint64_t b, std::uint64_t c,
                                            std::uint64_t d) = nullptr;
  void* context = nullptr;
};

// No hook (or one without a function) answers Malformed.
support::Result<Value, EvalError> host_hook_value(const std::optional<HostHook>& hook, void* host,
                                                  std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                                  std::uint64_t d);

// A plan hook: the plan argument, the caller's argument, the record's
// context word and the selector.
using PlanHook = std::uint64_t (*)(const void* plan, std::uint64_t argument, std::uint64_t context,
                                   std::uint32_t selector);

struct PlanHookRecord {
  PlanHook hook = nullptr;
};

struct LinkedCapability {
  const PlanHookRecord* sub = nullptr;
  PlanHook hook = nullptr;
  std::uint64_t context = 0;
};

// An odd selector calls the sub-record's hook, an even one the record's
// own; none when the hook it names is absent.
std::optional<std::uint64_t> call_plan_hook(const LinkedCapability& record, const void* plan,
                                            std::uint64_t argument, std::uint32_t selector);

}  // namespace telso
