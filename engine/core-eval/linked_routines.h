// The pre-linked routine table's form and its lookup, and the walk through
// derive bodies that only forward to another derive.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/core-eval/eval_host.h"
#include "plan/tables.h"
#include "support/result.h"

namespace telso {

class Plan;

// One body of the plan, linked when the application was built: its bytecode
// byte for byte and its threaded instructions.
struct LinkedRoutine {
  std::span<const std::uint8_t> bytes;
  std::span<const LinkedInstruction> instructions;
};

// What the evaluator reports for a body that the build did not link.
inline constexpr std::string_view kUnlinkedBody =
    "unlinked Contract body; regenerate the evaluator links";

// Byte-wise dictionary order: a body that is a prefix of another sorts first.
int compare_body_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// A copy of the instructions of the routine whose bytes equal `body`, found
// by one binary search over `table` (sorted strictly ascending by bytes);
// otherwise kUnlinkedBody.
support::Result<LinkedCode, std::string> find_linked_routine(std::span<const LinkedRoutine> table,
                                                             std::span<const std::uint8_t> body);

// The code of derive `derive`, or none when the plan has no such derive or
// the derive has no body.
std::optional<CodeRange> derive_body_span(const Plan& plan, std::uint32_t derive);

// Follows bodies that are exactly `LoadDerive d; Return` to d's body, at
// most 8 times; none when a step names a derive without a body.
std::optional<CodeRange> resolve_derive_alias(const Plan& plan, CodeRange body);

}  // namespace telso
