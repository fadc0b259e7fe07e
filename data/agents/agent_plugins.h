// The application's plug-in for Claude Code and Codex (installed and removed
// with the agent's own command line), and the system's shortcut list.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/agents/agent_kind.h"
#include "support/result.h"

namespace sonvale {

inline constexpr std::string_view kPluginId = "sonvale@quenlit-sonvale";
// The plug-in needs the helper of the copy installed for everyone.
inline constexpr std::string_view kInstalledHelper =
    "/Applications/QL Sonvale.app/Contents/Helpers/mcp/sonvale-mcp";
inline constexpr std::string_view kShortcutsProgram = "/usr/bin/shortcuts";

// The marketplace folder inside the bundle.
std::string plugin_marketplace_folder(std::string_view bundle);

// The command lines of one change, in order: the marketplace and the install,
// or the removal. Empty for a kind without plug-ins.
std::vector<std::vector<std::string>> plugin_commands(AgentKind kind, bool install,
                                                      std::string_view marketplace);

// Installs or removes the plug-in with the agent's program (found from HOME),
// checking the bundle's catalog and the installed helper first: success, or
// the failure text ("Unsupported plugin host.", "Home folder unavailable.",
// "Update or install the agent CLI first.", ...). The first failing command
// stops the change with its error.
support::Status<std::string> change_plugin(AgentKind kind, bool install, std::string_view bundle,
                                           std::string_view installed_helper = kInstalledHelper);

// The user's shortcut names from `program list`, trimmed, without empty
// lines, in byte order; empty when the program is missing (nothing is
// started), fails or exits with an error.
std::vector<std::string> list_system_shortcuts(
    const std::string& program = std::string(kShortcutsProgram));

// The last shortcut listing, for the whole process.
class ShortcutListCache {
 public:
  struct Listing {
    std::optional<std::chrono::steady_clock::time_point> listed_at;
    std::vector<std::string> names;
  };
  Listing get() const;
  void store(std::vector<std::string> names);

 private:
  mutable std::mutex mutex_;
  Listing listing_;
};

ShortcutListCache& shortcut_list_cache();

}  // namespace sonvale
