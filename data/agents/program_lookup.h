// Finding the agent programs the way the user's shell would, and the
// environment and temporary folder given to the children that run them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sonvale {

// (name, value) pairs in order. Applied to a child, its environment is cleared
// first and a later pair replaces an earlier one of the same name.
using ChildEnvironment = std::vector<std::pair<std::string, std::string>>;

// The program for a name from the summary settings (trimmed first). "claude"
// tries Claude Code's own install places first.
std::optional<std::string> find_executable(std::string_view name);

// Claude Code's `claude` from its well-known install places only; the answer
// is kept for 30 seconds. Nothing in automation mode unless
// SONVALE_INTEGRATION is "1".
std::optional<std::string> find_claude();

// Forgets the kept `claude` answer, so that a test starts from a fresh lookup.
void reset_claude_lookup();

// A name with a "/" is a path ("~/" meaning the home folder); any other name
// is looked for in `search_directories`.
std::optional<std::string> resolve_executable(std::string_view name,
                                              const std::optional<std::string>& home);

// The PATH entries (absolute ones only), the tool folders under the home
// folder and the two Homebrew folders, in that order.
std::vector<std::string> search_directories(const std::optional<std::string>& home);

// The working and temporary folder of children that are given none.
std::string child_temp_dir();

// This process's environment with PATH widened to the search directories and
// the program's own folder, and TMPDIR pointed at `fallback_temp_dir` when the
// inherited one is not a folder.
ChildEnvironment child_environment(std::string_view executable, std::string_view fallback_temp_dir);

}  // namespace sonvale
