/*
 * Connects agent clients to the helper and checks the connection. Command-line clients are set up
 * by running their own program under a time limit, the others by having the system open a link or
 * an extension file. Installing gives back a plain status, while the connecting and checking
 * functions fill a `ConnectionOutcome`, in which `message` and `error` are not both set. No state
 * is kept here between calls.
 */
#include "data/agents/client_install.h"

#include <sys/stat.h>

#include <cstdlib>

#include "data/agents/agent_probe.h"
#include "data/agents/program_lookup.h"
#include "data/agents/subprocess.h"
#include "data/model/public_origin.h"
#include "platform/automation_mode.h"
#include "platform/pasteboard.h"
#include "platform/workspace.h"
#include "support/base64.h"
#include "support/percent_encode.h"
#include "support/unicode.h"

namespace sonvale {
namespace {

// Limits in seconds for one subprocess each. An install with `replace` runs two commands, so it
// may wait for twice its limit, 60 seconds.
constexpr int kInstallSeconds = 30;
constexpr int kHelperSeconds = 5;
constexpr int kConnectorSeconds = 25;
constexpr std::string_view kCursorLink = "cursor://anysphere.cursor-deeplink/mcp/install";
constexpr std::string_view kConnectorsPage = "https://claude.ai/customize/connectors";

// HOME as text: empty when unset or not UTF-8.
std::string home_text() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || !support::is_valid_utf8(home)) return {};
  return home;
}

// `stat` follows symbolic links, so a link to nothing counts as absent, while a folder counts as
// present.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Runs a client command: inherited environment, the home folder as working
// folder, no input.
support::Status<std::string> run_client_command(const std::string& program,
                                                const std::vector<std::string>& arguments,
                                                const std::string& home) {
  auto run = run_subprocess(program, arguments, std::nullopt,
                            home.empty() ? std::nullopt : std::optional<std::string>(home), "",
                            kInstallSeconds);
  // Two kinds of failure become one error text: the run itself failed, or the program ran and
  // ended with a code other than 0.
  if (!run.ok()) return support::Err{run.error()};
  if (run->exit_code != 0) return support::Err{failure_text(*run)};
  return support::Unit{};
}

// The helper's answer lists the tool "search_notes".
bool lists_search_notes(std::string_view output) {
  auto value = support::JsonValue::parse(support::trim_white_space(output));
  if (!value.ok()) return false;
  const support::JsonValue* result = value->find("result");
  const support::JsonValue* tools = result ? result->find("tools") : nullptr;
  if (tools == nullptr || tools->as_array() == nullptr) return false;
  // One tool of exactly this name is enough; entries whose name is absent or not text are passed
  // over.
  for (const support::JsonValue& tool : *tools->as_array()) {
    const support::JsonValue* name = tool.find("name");
    if (name && name->as_string() && *name->as_string() == "search_notes") return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> client_removal_command(AgentKind kind) {
  const std::string name(kClientServerName);
  // The scope has to be the one `install_client` adds to, or the removal would look for the entry
  // in the wrong place.
  if (kind == AgentKind::ClaudeCode) return {"mcp", "remove", "--scope", "user", name};
  if (kind == AgentKind::Codex) return {"mcp", "remove", name};
  return {};
}

std::string cursor_install_link(std::string_view helper) {
  support::JsonValue config = support::JsonValue::object();
  config.set("command", std::string(helper));
  // Base64 text can hold "+", "/" and "=", which have meanings of their own in a query. Encoding
  // turns them into "%2B", "%2F" and "%3D", so the value arrives whole.
  const std::string encoded = support::percent_encode(support::base64_encode(config.dump()));
  return std::string(kCursorLink) + "?name=" + std::string(kClientServerName) +
         "&config=" + encoded;
}

std::string vscode_install_link(std::string_view helper) {
  support::JsonValue config = support::JsonValue::object();
  config.set("command", std::string(helper));
  config.set("name", std::string(kClientServerName));
  // Sorting the keys fixes the text whatever order they were set in: "command" comes before
  // "name". The JSON then opens as "%7B%22command%22%3A", while the marks listed here stay
  // readable.
  return "vscode:mcp/install?" +
         support::percent_encode(support::sort_json_keys(config).dump(), "-_.!~*'()");
}

std::optional<std::string> claude_desktop_extension(std::string_view bundle) {
  std::vector<std::string> candidates = {
      std::string(bundle) + "/Contents/Resources/mcpb/QL Sonvale.mcpb",
      std::string(bundle) + "/Contents/Resources/QL Sonvale.mcpb"};
#ifdef SONVALE_DEVELOPMENT_BUILD
  // Only a build from the source tree: an installed program must never open
  // a file from whatever folder it was started in.
  candidates.push_back("bundle-resources/QL Sonvale.mcpb");
#endif
  // The order decides: a copy inside the bundle wins over the development one, which is added
  // last.
  for (const std::string& path : candidates) {
    if (exists(path)) return path;
  }
  return std::nullopt;
}

// Chooses the route by client. For Claude Code and Codex, success means the client's own command
// ended with code 0. For the others it only means that the link or file was opened; whether the
// client took it over is for `test_local_client` to find out.
support::Status<std::string> install_client(AgentKind kind, std::string_view bundle,
                                            const std::string& helper, bool replace) {
  using support::Err;
  // Counts as success, and comes before any program is looked up or link opened.
  if (platform::is_automation_mode()) return support::Unit{};
  const std::string home = home_text();
  const std::string name(kClientServerName);
  switch (kind) {
    case AgentKind::ClaudeCode: {
      auto program = find_claude();
      if (!program) {
        return Err{std::string(
            "Claude Code CLI not found. Install it, or turn off Claude features in Settings.")};
      }
      // The result is dropped because a removal can fail simply for want of an old entry. It must
      // run before the add, as both use the same name.
      if (replace) (void)run_client_command(*program, client_removal_command(kind), home);
      // "--" ends the options, so the helper's path is taken as the command to register and not as
      // an option of `mcp add`.
      return run_client_command(*program, {"mcp", "add", "--scope", "user", name, "--", helper},
                                home);
    }
    case AgentKind::Codex: {
      auto program = resolve_executable(
          "codex", home.empty() ? std::nullopt : std::optional<std::string>(home));
      if (!program) return Err{std::string("Codex CLI not found.")};
      if (replace) (void)run_client_command(*program, client_removal_command(kind), home);
      return run_client_command(*program, {"mcp", "add", name, "--", helper}, home);
    }
    case AgentKind::Cursor:
      return platform::open_url(cursor_install_link(helper));
    case AgentKind::VsCode:
      return platform::open_url(vscode_install_link(helper));
    case AgentKind::ClaudeDesktop: {
      auto extension = claude_desktop_extension(bundle);
      if (!extension) {
        return Err{std::string("This copy of Sonvale is missing its Claude Desktop extension.")};
      }
      return platform::open_file(*extension);
    }
  }
  return Err{std::string("Unsupported client.")};
}

ConnectionOutcome test_local_client(AgentKind kind, const std::string& helper,
                                    std::string_view installed_helper) {
  ConnectionOutcome out;
  const char* home = std::getenv("HOME");
  if (home == nullptr) {
    out.error = "Missing home directory.";
    return out;
  }
  const AgentStatus status = probe_agent(kind, helper, home);
  out.status = status;
  const std::string display(agent_display_name(kind));
  // A client that is not set up yet is no error: the status and a hint go out as the message, and
  // the helper is not started.
  if (status != AgentStatus::Connected && status != AgentStatus::Plugin) {
    out.message = display + ": " + std::string(agent_status_label(status)) +
                  ". Finish setup in the client, then test again.";
    return out;
  }
  // A connected client's configuration names `helper`, so that one is run; with the plug-in it is
  // the caller's `installed_helper`.
  const std::string program =
      status == AgentStatus::Connected ? helper : std::string(installed_helper);
  auto run =
      run_subprocess(program, {}, std::nullopt, std::nullopt, kHelperToolsRequest, kHelperSeconds);
  if (!run.ok()) {
    out.error = run.error();
  } else if (run->exit_code == 0 && lists_search_notes(run->stdout_bytes)) {
    out.message = display + " is configured. Sonvale\u2019s helper responded.";
  } else {
    out.error = "Sonvale\u2019s helper did not respond. Reinstall the app and reconnect.";
  }
  return out;
}

ConnectionOutcome connect_cloud_client(std::string_view client, std::string_view public_address) {
  ConnectionOutcome out;
  const std::string origin = normalize_public_origin(public_address);
  // Without a usable origin the connector stays empty and does not become a bare "/mcp".
  const std::string connector = origin.empty() ? std::string() : origin + "/mcp";
  bool open_page = true;
  if (client == "claude") {
    bool registered = false;
    if (const char* home = std::getenv("HOME")) {
      if (auto program = resolve_executable("claude", std::string(home))) {
        auto run = run_subprocess(
            *program, {"mcp", "add", "--web", std::string(kCloudConnectorName), connector},
            child_environment(*program, home), std::string(home), "", kConnectorSeconds);
        registered = run.ok() && run->exit_code == 0;
      }
    }
    // No HOME, no program, a failed run and a non-zero exit all end here: the connector is put on
    // the pasteboard for adding by hand on the page opened below.
    if (!registered) platform::pasteboard_set_string(connector);
    out.remote_client_state = registered ? "registered" : "manual";
  } else if (client == "other") {
    platform::pasteboard_set_string(connector);
    out.remote_client_state = "other";
    // An unnamed client has no known page to open, so the pasteboard is all it gets.
    open_page = false;
  } else {
    platform::pasteboard_set_string(connector);
    out.remote_client_state = "manual";
  }
  if (open_page) {
    if (auto opened = platform::open_url(kConnectorsPage); !opened.ok()) {
      // `remote_client_state` is already set and stays so, even though the page did not open.
      out.error = opened.error();
      return out;
    }
  }
  out.message = "";
  return out;
}

ConnectionOutcome check_public_address(std::string_view public_address, const JsonGet& get) {
  ConnectionOutcome out;
  const std::string address(public_address);
  auto answer = get(address + "/.well-known/oauth-protected-resource");
  if (!answer.ok()) {
    out.error = answer.error();
    return out;
  }
  const auto& [status, value] = *answer;
  const support::JsonValue* resource = value.is_object() ? value.find("resource") : nullptr;
  // The comparison is exact and the address is used as given, so it must come without a trailing
  // slash; with one, the expected text would end in "//mcp".
  if (status == 200 && resource && resource->as_string() &&
      *resource->as_string() == address + "/mcp") {
    out.message = "Sonvale is reachable through the cloud connection.";
  } else {
    // A document naming another resource also ends here, so the text can read "HTTP 200".
    out.error = "Could not verify the Sonvale endpoint (HTTP " + std::to_string(status) + ").";
  }
  return out;
}

}  // namespace sonvale
