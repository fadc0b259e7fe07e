// Installing this application's MCP server into the agent clients, removing
// it, and checking that a client, or the public address, reaches it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/agents/agent_kind.h"
#include "support/json_value.h"
#include "support/result.h"

namespace sonvale {

// The server's name in every client; the cloud connector's name.
inline constexpr std::string_view kClientServerName = "sonvale";
inline constexpr std::string_view kCloudConnectorName = "Sonvale";

// The request a connection test sends the helper: 59 bytes with its line feed.
inline constexpr std::string_view kHelperToolsRequest =
    "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\",\"params\":{}}\n";

// The removal command line of Claude Code or Codex (empty for other kinds).
std::vector<std::string> client_removal_command(AgentKind kind);

// Cursor's install link: the JSON {"command": helper} in Base64, then every
// byte but ASCII letters and digits percent-encoded.
std::string cursor_install_link(std::string_view helper);
// VS Code's: the JSON {"command": helper, "name": "sonvale"} percent-encoded,
// keeping - _ . ! ~ * ' ( ) as they are.
std::string vscode_install_link(std::string_view helper);

// The Claude Desktop extension inside the bundle, the first that exists. A
// development build also looks in the source tree's "bundle-resources"
// folder (relative to the working folder); an installed one never does.
std::optional<std::string> claude_desktop_extension(std::string_view bundle);

// Writes the "sonvale" server into the client: the client's command line for
// Claude Code and Codex (after removing an existing entry when `replace`), its
// install link for Cursor and VS Code, the extension file for Claude Desktop.
// In automation mode nothing is done.
support::Status<std::string> install_client(AgentKind kind, std::string_view bundle,
                                            const std::string& helper, bool replace);

// What a connection check leaves for the agents screen.
struct ConnectionOutcome {
  std::optional<AgentStatus> status;               // when a client was probed
  std::optional<std::string> remote_client_state;  // "registered", "manual" or "other"
  std::optional<std::string> message;              // the result message (empty: cleared)
  std::optional<std::string> error;
};

// Tests a local client: probes it and, when it is connected (or has the
// plug-in), runs the helper with the tools request and looks for
// "search_notes" in its answer.
ConnectionOutcome test_local_client(AgentKind kind, const std::string& helper,
                                    std::string_view installed_helper);

// The GET of a URL with a JSON answer: (status, value) or the failure text.
using JsonGet = std::function<support::Result<std::pair<uint16_t, support::JsonValue>, std::string>(
    const std::string& url)>;

// Connects a cloud client ("claude", "other", or any other name) to the
// connector address of `public_address`.
ConnectionOutcome connect_cloud_client(std::string_view client, std::string_view public_address);

// Checks that the public address serves this server's protected-resource
// document.
ConnectionOutcome check_public_address(std::string_view public_address, const JsonGet& get);

}  // namespace sonvale
