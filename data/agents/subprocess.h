// Running an outside program as a child: piped streams, full output, time limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/agents/program_lookup.h"
#include "support/result.h"

namespace sonvale {

// What a program that ended by itself left behind.
struct CliOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
  int32_t exit_code = 0;  // 0 to 255, or -1 when a signal ended the program
};

// Starts `program` directly (no shell) with `arguments`, writes `input` to its
// standard input and closes it, collects both output streams in full and
// waits for the end, killing the program once `time_limit_seconds` pass.
// `environment` none inherits this process's environment. Blocks the caller;
// never run it on the main thread.
support::Result<CliOutput, std::string> run_subprocess(
    const std::string& program, const std::vector<std::string>& arguments,
    const std::optional<ChildEnvironment>& environment,
    const std::optional<std::string>& working_directory, std::string_view input,
    int time_limit_seconds);

// Why a program failed, for the user: its trimmed standard error when it wrote
// any, else its trimmed standard output, else "exit {code}".
std::string failure_text(const CliOutput& output);

}  // namespace sonvale
