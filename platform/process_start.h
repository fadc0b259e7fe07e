// When a process started, read from the kernel's process table.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// Seconds since 1970 (with a fraction) at which process `pid` started; none
// when the system does not say.
std::optional<double> process_start_seconds(pid_t pid);

// The start field of a process's stat line, in clock ticks since boot; none
// when the line is not one.
std::optional<std::uint64_t> stat_start_ticks(std::string_view stat_line);

// The boot time in seconds since 1970 from the system's stat text.
std::optional<std::uint64_t> boot_time_seconds(std::string_view system_stat);

}  // namespace platform
