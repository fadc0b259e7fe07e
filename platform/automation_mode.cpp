/*
 * Checks the environment on each call; an empty value counts.
 */
#include "platform/automation_mode.h"

#include <cstdlib>

namespace platform {

bool is_automation_mode() {
  return std::getenv("TELSO_AGENT") != nullptr;
}

}  // namespace platform
