// The two voice-command tools of the MCP server: listing the user's voice
// commands and proposing a new one for approval.
#pragma once

#include <filesystem>

#include "data/mcp/mcp_core.h"
#include "support/json_value.h"

namespace sonvale {

// {"actions":[...],"invalid":[...],"proposed":[...]} of the actions folder.
McpToolOutcome list_actions_tool(const std::filesystem::path& actions_dir);
// Reads, checks and writes one proposal into the folder's `Proposed` part.
McpToolOutcome propose_action_tool(const support::JsonValue& arguments,
                                   const std::filesystem::path& actions_dir);

}  // namespace sonvale
