// Threads started with a name, kept in a registry the process can read.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/result.h"

namespace support {

// Starts `body` on a new thread called `name`. The full name is kept in the
// registry for the thread's lifetime; the OS name (seen by debuggers and
// `ps`) is its first 15 bytes, cut at a character boundary. A thread the
// system cannot start is reported with the system's reason, such as
// "Resource temporarily unavailable".
Result<std::thread, std::string> start_named_thread(std::string name, std::function<void()> body);

// The full name of the calling thread when it was started by
// start_named_thread and has not ended, otherwise nothing.
std::optional<std::string> current_thread_name();

// The names of the named threads running now, in no particular order.
std::vector<std::string> running_thread_names();

// The OS form of a thread name: at most 15 bytes, not cutting a UTF-8
// sequence.
std::string os_thread_name(std::string_view name);

}  // namespace support
