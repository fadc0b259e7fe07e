// The agent clients the MCP server can be installed into, and their statuses.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace sonvale {

// In probing and display order.
enum class AgentKind : uint8_t { ClaudeCode, Codex, Cursor, VsCode, ClaudeDesktop };

// Probing walks this list, not the enum, so a new kind must be added here too. The list's order is
// the order of the probe results.
inline constexpr std::array<AgentKind, 5> kAgentKinds = {AgentKind::ClaudeCode, AgentKind::Codex,
                                                         AgentKind::Cursor, AgentKind::VsCode,
                                                         AgentKind::ClaudeDesktop};

// Missing means the client itself was not found, while NotConnected also covers a client whose
// configuration could not be read. ConnectedElsewhere means a configuration names a helper that
// could not be matched to this one.
enum class AgentStatus : uint8_t {
  Missing,
  NotConnected,
  Connected,
  ConnectedElsewhere,
  Plugin,
  Updating,  // set while a plug-in change runs; never a probe's answer
};

// The enum's value is the index, so Cursor, with value 2, gives "cursor". The array must keep the
// enum's order and length; a value outside the enum would read past it.
constexpr std::string_view agent_kind_id(AgentKind kind) {
  constexpr std::string_view ids[] = {"claudeCode", "codex", "cursor", "vsCode", "claudeDesktop"};
  return ids[static_cast<uint8_t>(kind)];
}

constexpr std::string_view agent_display_name(AgentKind kind) {
  constexpr std::string_view names[] = {"Claude Code", "Codex", "Cursor", "VS Code",
                                        "Claude Desktop"};
  return names[static_cast<uint8_t>(kind)];
}

constexpr std::string_view agent_status_id(AgentStatus status) {
  constexpr std::string_view ids[] = {"missing", "notConnected", "connected", "connectedElsewhere",
                                      "plugin",  "updating"};
  return ids[static_cast<uint8_t>(status)];
}

// Indexed like agent_status_id, so a new status needs an entry at the same place in both arrays.
constexpr std::string_view agent_status_label(AgentStatus status) {
  constexpr std::string_view labels[] = {"Not installed on this Mac",
                                         "Not connected",
                                         "Connected",
                                         "Connected to another copy of Sonvale",
                                         "Plugin installed",
                                         "Updating plugin\u2026"};
  return labels[static_cast<uint8_t>(status)];
}

}  // namespace sonvale
