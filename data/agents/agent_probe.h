// Whether each agent client is installed and points at this `sonvale-mcp`.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "data/agents/agent_kind.h"
#include "support/result.h"

namespace sonvale {

// Claude Desktop, as the system knows the application.
inline constexpr std::string_view kClaudeDesktopBundleId = "com.anthropic.claudefordesktop";

// The status of one client (never `Updating`).
AgentStatus probe_agent(AgentKind kind, const std::string& helper, const std::string& home);

// Every client, probed at the same time, in kind order. In automation mode
// every client is `NotConnected` and nothing runs.
std::vector<std::pair<AgentKind, AgentStatus>> probe_all_agents(const std::string& helper);

// Whether Claude Code or Codex lists this application's plug-in.
bool plugin_installed(AgentKind kind, const std::string& program, const std::string& home);

// Runs an agent program for a plug-in command (20 seconds at most): its
// standard output, or why it failed.
support::Result<std::string, std::string> run_agent_command(
    const std::string& program, const std::vector<std::string>& arguments,
    const std::string& working_directory);

// What a client's configuration text says about this helper:
// `Connected`, `ConnectedElsewhere` (another copy's `sonvale-mcp`) or
// `NotConnected`.
AgentStatus classify_client_config(std::string_view text, const std::string& helper);

}  // namespace sonvale
