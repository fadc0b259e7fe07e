// What the agent programs and clients answer, read from their JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sonvale {

// Claude Code's notes answer: one JSON object with "result" (text or null)
// and "is_error" (false when absent). None when the text is not such an object.
struct ClaudeReply {
  std::optional<std::string> result;
  bool is_error = false;
};
std::optional<ClaudeReply> read_claude_reply(std::string_view text);

// Whether a `plugin list --json` answer lists this application's plug-in:
// Claude Code's array of {"id", "scope"} for the user scope, Codex's object
// whose "installed" array holds {"pluginId"}. False for anything unreadable.
bool claude_lists_plugin(std::string_view text);
bool codex_lists_plugin(std::string_view text);

// Claude Desktop's extension list: true for a JSON object whose "extensions"
// object has the key "sonvale" or a key ending in ".sonvale". None when the
// text is not JSON.
std::optional<bool> desktop_lists_extension(std::string_view text);

inline constexpr std::string_view kPluginId = "sonvale@quenlit-sonvale";

}  // namespace sonvale
