/*
 * Looks at the sizes first and scans the feature codes only when all are zero, stopping at the
 * first code that counts.
 */
#include "engine/core-plan/timers/plan_activity.h"

#include <algorithm>

namespace telso {

bool state_nonempty_or_code_match(const PlanStateSizes& sizes,
                                  const std::set<std::string, std::less<>>& feature_codes,
                                  const std::function<bool(std::string_view)>& opcode_counts) {
  if (std::any_of(sizes.begin(), sizes.end(), [](std::size_t n) { return n != 0; })) return true;
  for (const std::string& code : feature_codes) {
    const auto dot = code.find('.');
    if (dot == std::string::npos) continue;
    // Both views point into the set's own string, so nothing is copied. "opcode.Add" splits at 6
    // into "opcode" and "Add".
    const std::string_view family = std::string_view(code).substr(0, dot);
    const std::string_view name = std::string_view(code).substr(dot + 1);
    if (family == "prop" && name != "text") return true;
    // An empty predicate is tested before the call, which would otherwise throw; without one, no
    // opcode counts.
    if (family == "opcode" && name != "Number" && name != "Return" && name != "Str" &&
        opcode_counts && opcode_counts(name))
      return true;
  }
  return false;
}

}  // namespace telso
