// The process-wide callback told when the remote server's or the tunnel's
// status changes (the application shows both; sonvale-mcp sets none).
#pragma once

#include <functional>

namespace sonvale {

void set_status_notifier(std::function<void()> notify);
// Calls the callback, if any, outside the notifier's lock.
void notify_status_changed();

}  // namespace sonvale
