// The load-time check of one bytecode body, and the copyText body walks.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include "plan/code_error.h"
#include "plan/plan.h"

namespace telso {

// Proves a body can be decoded and run without bounds checks: every
// instruction decodes, operands name existing rows, texts and builtins, jumps
// go forward to instruction starts without crossing a Map/Filter body, and
// the body ends in Return. Plan inspection uses the same check.
std::optional<CodeError> verify_code_range(const Plan& plan, uint32_t offset, uint32_t length);
inline std::optional<CodeError> check_code_body(const Plan& plan, uint32_t offset,
                                                uint32_t length) {
  return verify_code_range(plan, offset, length);
}

// The inclusive range of a named enumeration, or none for an unknown name.
std::optional<uint8_t> enumeration_max(std::string_view name);

// True for the clipboard command "copyText" unless a module's source takes that name.
bool is_copy_text_command(const Plan& plan, std::string_view name);
// Whether action `action` (not yet in `visited`) issues the copyText command.
bool action_uses_copy_text(std::set<uint32_t>& visited, const Plan& plan, uint32_t action);

}  // namespace telso
