/*
 * Finds out, for each agent client, whether it is present and whether it is set up to use this
 * copy of the helper. Command-line clients are asked by running their program; the others are
 * looked up as applications, and then their files under the home folder are read. Most of the
 * answers come from searching configuration text for the helper's path, without parsing it. The
 * probes run at the same time, one thread per client, and the caller waits for all of them.
 * Failures while asking a client become a status, not an error.
 */
#include "data/agents/agent_probe.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "data/agents/agent_replies.h"
#include "data/agents/program_lookup.h"
#include "data/agents/subprocess.h"
#include "data/model/utf8_text.h"
#include "platform/automation_mode.h"
#include "platform/workspace.h"
#include "support/atomic_file.h"
#include "support/try.h"
#include "support/unicode.h"

namespace sonvale {
namespace {

namespace fs = std::filesystem;

// A command-line probe can use both limits in turn: up to 20 seconds for the plug-in list, then 15
// for the configuration.
constexpr int kClientCheckSeconds = 15;
constexpr int kAgentCommandSeconds = 20;

// Also looks for the path with its slashes escaped, as JSON allows: "/A/b" is searched for as
// "\/A\/b" too.
bool mentions(std::string_view text, const std::string& path) {
  if (text.find(path) != std::string_view::npos) return true;
  std::string escaped;
  for (char c : path) {
    if (c == '/') escaped += '\\';
    escaped += c;
  }
  return text.find(escaped) != std::string_view::npos;
}

// canonical resolves links and fails for a path that doesn't exist, so a missing file is never the
// same as another.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  auto ca = fs::canonical(a, ea), cb = fs::canonical(b, eb);
  return !ea && !eb && ca == cb;
}

// The folder `levels` steps up from `path`; none past the root.
std::optional<fs::path> ancestor(const fs::path& path, int levels) {
  fs::path p = path;
  for (int i = 0; i < levels; ++i) {
    fs::path parent = p.parent_path();
    // The root is its own parent, and a relative name of one part has an empty one; both mean
    // there is no further step up.
    if (parent.empty() || parent == p) return std::nullopt;
    p = parent;
  }
  return p;
}

// The file as text; none when it cannot be read or is not UTF-8.
std::optional<std::string> read_text_file(const fs::path& path) {
  auto text = support::read_file(path);
  if (!text.ok() || !support::is_valid_utf8(*text)) return std::nullopt;
  return std::move(text).value();
}

// The plug-in is checked first, so a client that has it reports Plugin whatever its own server
// entry says. A check that can't run or exits with an error counts as NotConnected, since the
// program is known to exist.
AgentStatus probe_cli(AgentKind kind, const std::optional<std::string>& program,
                      const std::string& helper, const std::string& home) {
  if (!program) return AgentStatus::Missing;
  if (plugin_installed(kind, *program, home)) return AgentStatus::Plugin;
  auto run = run_subprocess(*program, {"mcp", "get", "sonvale"}, std::nullopt, home, "",
                            kClientCheckSeconds);
  if (!run.ok() || run->exit_code != 0) return AgentStatus::NotConnected;
  return classify_client_config(utf8_lossy(run->stdout_bytes), helper);
}

// The application counts as present when the system can open its URL scheme. An absent or
// unreadable file then means NotConnected, not Missing.
AgentStatus probe_config_file(std::string_view scheme_url, const fs::path& file,
                              const std::string& helper) {
  if (!platform::can_open_url(scheme_url)) return AgentStatus::Missing;
  auto text = read_text_file(file);
  if (!text) return AgentStatus::NotConnected;
  return classify_client_config(*text, helper);
}

}  // namespace

// The tests go from exact to loose, and their order matters: the helper's own path also contains
// "sonvale-mcp", so the last search placed first would report this copy as ConnectedElsewhere.
AgentStatus classify_client_config(std::string_view text, const std::string& helper) {
  if (mentions(text, helper)) return AgentStatus::Connected;
  // A configuration may name the bundle's other copy of the helper
  // (".../Contents/MacOS/sonvale-mcp"); that counts when it is the same file.
  if (auto contents = ancestor(helper, 3)) {
    // Three steps up from ".../Contents/Helpers/mcp/sonvale-mcp" is ".../Contents", so this gives
    // ".../Contents/MacOS/sonvale-mcp".
    fs::path alternative = *contents / "MacOS/sonvale-mcp";
    if (mentions(text, alternative.string()) && same_file(alternative, helper)) {
      return AgentStatus::Connected;
    }
  }
  if (text.find("sonvale-mcp") != std::string_view::npos) return AgentStatus::ConnectedElsewhere;
  return AgentStatus::NotConnected;
}

// Returns the output as text, or an error when the program can't be run or exits with a code other
// than 0. The failure text is cut to 400 characters.
support::Result<std::string, std::string> run_agent_command(
    const std::string& program, const std::vector<std::string>& arguments,
    const std::string& working_directory) {
  SUPPORT_TRY(auto run,
              run_subprocess(program, arguments, child_environment(program, working_directory),
                             working_directory, "", kAgentCommandSeconds));
  if (run.exit_code != 0) {
    return support::Err{std::string(first_characters(failure_text(run), 400))};
  }
  return utf8_lossy(run.stdout_bytes);
}

// A listing that fails counts as not installed, so the probe goes on to the client's
// configuration. The output's format differs by client, hence the two readers.
bool plugin_installed(AgentKind kind, const std::string& program, const std::string& home) {
  if (kind != AgentKind::ClaudeCode && kind != AgentKind::Codex) return false;
  std::vector<std::string> args = {"plugin", "list", "--json"};
  if (kind == AgentKind::Codex) args.insert(args.end(), {"--marketplace", "quenlit-sonvale"});
  auto listing = run_agent_command(program, args, home);
  if (!listing.ok()) return false;
  return kind == AgentKind::Codex ? codex_lists_plugin(*listing) : claude_lists_plugin(*listing);
}

AgentStatus probe_agent(AgentKind kind, const std::string& helper, const std::string& home) {
  fs::path home_path(home);
  switch (kind) {
    case AgentKind::ClaudeCode:
      return probe_cli(kind, find_claude(), helper, home);
    case AgentKind::Codex:
      return probe_cli(kind, resolve_executable("codex", home), helper, home);
    case AgentKind::Cursor:
      return probe_config_file("cursor://", home_path / ".cursor/mcp.json", helper);
    case AgentKind::VsCode:
      return probe_config_file(
          "vscode:", home_path / "Library/Application Support/Code/User/mcp.json", helper);
    case AgentKind::ClaudeDesktop: {
      if (!platform::application_path_for_bundle_id(kClaudeDesktopBundleId)) {
        return AgentStatus::Missing;
      }
      auto text = read_text_file(
          home_path / "Library/Application Support/Claude/extensions-installations.json");
      if (!text) return AgentStatus::NotConnected;
      auto listed = desktop_lists_extension(*text);
      // An unknown answer and a plain no both give NotConnected.
      return listed && *listed ? AgentStatus::Connected : AgentStatus::NotConnected;
    }
  }
  return AgentStatus::NotConnected;
}

std::vector<std::pair<AgentKind, AgentStatus>> probe_all_agents(const std::string& helper) {
  std::vector<std::pair<AgentKind, AgentStatus>> results;
  // All the slots exist before a thread starts, so the vector never moves while threads hold
  // references to it. Each thread writes only its own slot, so no lock is needed.
  for (AgentKind kind : kAgentKinds) results.emplace_back(kind, AgentStatus::NotConnected);
  // In automation mode no program is started and no file is read; every client reports
  // NotConnected.
  if (platform::is_automation_mode()) return results;

  const char* home_env = std::getenv("HOME");
  std::string home = home_env && support::is_valid_utf8(home_env) ? home_env : "";
  std::vector<std::thread> threads;
  threads.reserve(results.size());
  for (size_t i = 0; i < results.size(); ++i) {
    auto probe = [&results, &helper, &home, i] {
      results[i].second = probe_agent(results[i].first, helper, home);
    };
    // A failed thread start must not escape: leaving this function with threads not yet joined
    // would end the process. Probing here takes longer but still fills the slot.
    try {
      threads.emplace_back(probe);
    } catch (const std::system_error&) {
      probe();  // no thread to be had: probe here instead
    }
  }
  // The threads refer to `results` and `home`, which live in this function, so all must end before
  // it returns.
  for (auto& t : threads) t.join();
  return results;
}

}  // namespace sonvale
