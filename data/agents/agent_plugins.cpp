/*
 * Installs or removes the plug-in by running the agent's own command line, and lists the system's
 * shortcuts through a child process. A plug-in change first finds the program, then, for an
 * install, checks the files it depends on, and only then runs the commands one after another. The
 * shortcut listing turns every failure into an empty list, while a plug-in change reports its
 * failure as text. The last listing can be kept in a cache for the whole process, guarded by a
 * mutex; listing does not fill it, so the caller must store the names.
 */
#include "data/agents/agent_plugins.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "data/agents/agent_probe.h"
#include "data/agents/program_lookup.h"
#include "data/agents/subprocess.h"
#include "data/model/utf8_text.h"
#include "support/unicode.h"

namespace sonvale {
namespace {

// stat follows symbolic links, so a link to a regular file passes; a missing path or a folder does
// not.
bool is_regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string plugin_marketplace_folder(std::string_view bundle) {
  return std::string(bundle) + "/Contents/Resources/mcpb/agent-plugins";
}

// Each inner list holds only the arguments; change_plugin supplies the program. The marketplace is
// added before the install because the plug-in id names it after the "@". Removal leaves the
// marketplace registered.
std::vector<std::vector<std::string>> plugin_commands(AgentKind kind, bool install,
                                                      std::string_view marketplace) {
  const std::string id(kPluginId);
  if (kind == AgentKind::ClaudeCode) {
    if (!install) return {{"plugin", "uninstall", id, "--keep-data"}};
    return {{"plugin", "marketplace", "add", std::string(marketplace)}, {"plugin", "install", id}};
  }
  if (kind == AgentKind::Codex) {
    if (!install) return {{"plugin", "remove", id}};
    return {{"plugin", "marketplace", "add", std::string(marketplace)}, {"plugin", "add", id}};
  }
  return {};
}

support::Status<std::string> change_plugin(AgentKind kind, bool install, std::string_view bundle,
                                           std::string_view installed_helper) {
  using support::Err;
  if (kind != AgentKind::ClaudeCode && kind != AgentKind::Codex) {
    return Err{std::string("Unsupported plugin host.")};
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr) return Err{std::string("Home folder unavailable.")};
  auto program = resolve_executable(kind == AgentKind::ClaudeCode ? "claude" : "codex", home);
  if (!program) return Err{std::string("Update or install the agent CLI first.")};
  const std::string marketplace = plugin_marketplace_folder(bundle);
  // Only an install needs the bundle's files, so a removal still works when the catalog or the
  // installed helper is gone.
  if (install) {
    if (!is_regular_file(marketplace + "/plugins/sonvale/.mcp.json")) {
      return Err{std::string("This build is missing the Sonvale plugin catalog.")};
    }
    if (!is_regular_file(std::string(installed_helper))) {
      return Err{std::string("Move QL Sonvale to /Applications before installing the plugin.")};
    }
    if (!support::is_valid_utf8(marketplace)) return Err{std::string("Invalid app path.")};
  }
  for (const auto& command : plugin_commands(kind, install, marketplace)) {
    auto run = run_agent_command(*program, command, home);
    // Commands that already ran are not undone: if the install fails, the marketplace added before
    // it stays.
    if (!run.ok()) return Err{run.error()};
  }
  return support::Unit{};
}

std::vector<std::string> list_system_shortcuts(const std::string& program) {
  std::vector<std::string> names;
  struct stat info {};
  if (::stat(program.c_str(), &info) != 0) return names;
  auto run = run_subprocess(program, {"list"}, std::nullopt, std::nullopt, "", 5);
  if (!run.ok() || run->exit_code != 0) return names;
  // Bytes that are not valid UTF-8 don't make the listing fail.
  const std::string text = utf8_lossy(run->stdout_bytes);
  size_t start = 0;
  // `<=` allows a last pass at the end of the text. For "A\nB\n" the starts are 0, 2 and 4; the
  // pass at 4 sees an empty line, which is dropped, and 5 ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line =
        support::trim_white_space(std::string_view(text).substr(start, end - start));
    if (!line.empty()) names.emplace_back(line);
    start = end + 1;
  }
  std::stable_sort(names.begin(), names.end());
  return names;
}

// Returns a copy made under the lock, so the caller can read it while another thread stores a new
// listing.
ShortcutListCache::Listing ShortcutListCache::get() const {
  std::lock_guard lock(mutex_);
  return listing_;
}

void ShortcutListCache::store(std::vector<std::string> names) {
  std::lock_guard lock(mutex_);
  listing_.names = std::move(names);
  // A steady clock keeps the listing's age right when the system time is changed. Until the first
  // store the time is empty, which tells "not listed yet" from "no shortcuts".
  listing_.listed_at = std::chrono::steady_clock::now();
}

ShortcutListCache& shortcut_list_cache() {
  static ShortcutListCache cache;
  return cache;
}

}  // namespace sonvale
