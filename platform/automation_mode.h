#pragma once

namespace platform {

// True when the process runs under automation (the TELSO_AGENT variable is
// present, whatever its value): then nothing may reach outside the process.
bool is_automation_mode();

}  // namespace platform
