// The run-time linker: one bytecode body into threaded instructions.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/core-eval/eval_host.h"
#include "support/result.h"

namespace telso {

class Plan;

// The handler and linked argument count of one builtin; a null handler is
// a builtin that this build does not link.
struct BuiltinLink {
  InstructionHandler handler = nullptr;
  std::uint64_t arity = 0;
};

// Links `body` with the machine's handlers; `builtins` (by builtin id) gives
// each `Call` its builtin's handler. Answers the error text of the first
// thing that cannot be linked: a decoding error's debug text, "invalid
// roster operand", "stdlib.<name>", "send.operand-range", "backward jump at
// <target>" or "invalid jump target <target>".
support::Result<LinkedCode, std::string> link_body(const Plan& plan,
                                                   std::span<const std::uint8_t> body,
                                                   std::span<const BuiltinLink> builtins = {});

}  // namespace telso
