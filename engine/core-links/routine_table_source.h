// The pre-linked routine table of one plan, and the C++ source that holds it:
// every body the plan's tables reference, linked with the machine's handlers
// and the builtin library, sorted by bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core-eval/eval_host.h"
#include "plan/plan.h"

namespace telso {

struct PlannedRoutine {
  std::vector<std::uint8_t> bytes;
  LinkedCode code;
};

struct RoutinePlan {
  std::vector<PlannedRoutine> routines;  // strictly ascending by bytes
  // A body that does not link, with the linker's text; such bodies are left
  // out and the table does not hold every body.
  std::vector<std::string> unlinked;
};

// Every non-empty body the plan's rows reference, once, linked.
RoutinePlan plan_routines(const Plan& plan);

// A source file defining, in namespace `ns`, `routines()` (the table as
// LinkedRoutine spans) and `all_bodies_linked()`.
std::string routine_table_source(const RoutinePlan& plan, std::string_view ns,
                                 std::string_view header);
// Its header.
std::string routine_table_header(std::string_view ns);

}  // namespace telso
