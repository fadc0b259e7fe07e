// Entry of sonvale-mcp: the stdio MCP server, the local Streamable HTTP
// server, the relay tunnel, or the application's call-transcription worker.
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/mcp/notes_mcp_data.h"
#include "data/model/data_directory.h"
#include "data/model/settings.h"
#include "data/notes/notes_library.h"
#include "data/remote/oauth_primitives.h"
#include "data/remote/remote_mcp_server.h"
#include "data/speech/call_speech_worker.h"
#include "data/tunnel/relay_slug.h"
#include "data/tunnel/relay_tunnel.h"
#include "data/tunnel/tunnel_dispatch.h"
#include "mcp/command_line.h"
#include "mcp/stdio_server.h"
#include "support/atomic_file.h"
#include "support/unicode.h"

namespace {

using sonvale::McpCommand;
using sonvale::TunnelRuntimeStatus;
using sonvale::TunnelState;

// The tunnel's status changes, handed from its thread to the main thread in
// the order they happened.
class TunnelReports {
 public:
  // One hand-over to the main thread: the changes since the last wait, oldest first, and whether
  // the tunnel's thread has ended. Both can be set together, so the reader goes through changes
  // before it acts on ended.
  struct Batch {
    std::vector<TunnelRuntimeStatus::Snapshot> changes;
    bool ended = false;
  };

  void add(const TunnelRuntimeStatus::Snapshot& status) {
    std::lock_guard lock(mutex_);
    pending_.changes.push_back(status);
    changed_.notify_one();
  }
  void end() {
    std::lock_guard lock(mutex_);
    pending_.ended = true;
    changed_.notify_one();
  }
  // Waits for at least one change or the end, and takes what is there.
  Batch wait() {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so a change or an end reported ahead of this call
    // is not missed.
    changed_.wait(lock, [&] { return !pending_.changes.empty() || pending_.ended; });
    Batch batch = std::move(pending_);
    pending_ = Batch{};
    // The end is carried over: a further wait returns at once with no changes instead of sleeping
    // forever.
    pending_.ended = batch.ended;
    return batch;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Batch pending_;
};

// Error texts may carry a relay's words: printed with control characters
// replaced, so no answer can steer the terminal.
int fail(const std::string& error) {
  std::fprintf(stderr, "sonvale-mcp: %s\n", support::printable_text(error).c_str());
  return 1;
}

bool blank(const std::string& text) {
  return support::trim_white_space(text).empty();
}

// The settings the server modes use; any fault of the file gives defaults.
sonvale::AppSettingsState read_settings_or_defaults(const std::filesystem::path& data_dir) {
  auto bytes = support::read_file(sonvale::DataDirectory(data_dir).settings());
  if (!bytes.ok()) return {};
  auto settings = sonvale::read_settings(*bytes);
  return settings.ok() ? *settings : sonvale::AppSettingsState{};
}

// Takes a code that is not blank from the command line, then from the settings, and otherwise
// generates one. A generated code is not stored here, so a caller needs to call this once and
// share the result, as run_tunnel does between the server and the line it prints.
std::string access_code_for(const McpCommand& command, const sonvale::AppSettingsState& settings) {
  if (command.access_code && !blank(*command.access_code)) return *command.access_code;
  if (!blank(settings.remote_mcp_access_code)) return settings.remote_mcp_access_code;
  return sonvale::generate_access_code();
}

sonvale::RemoteServerOptions server_options() {
  sonvale::RemoteServerOptions options;
  // The same factory also serves requests that arrive through the relay: run_tunnel takes it from
  // these options.
  options.mcp_data = sonvale::make_notes_mcp_data;
  return options;
}

int run_stdio(const std::filesystem::path& data_dir) {
  sonvale::NotesLibrary library(data_dir);
  sonvale::NotesMcpData data(library, sonvale::DataDirectory(data_dir).actions());
  auto served = sonvale::run_stdio_server(0, 1, data);
  return served.ok() ? 0 : fail(served.error());
}

int run_http(const McpCommand& command, const std::filesystem::path& data_dir) {
  const sonvale::AppSettingsState settings = read_settings_or_defaults(data_dir);
  // A stored port of 0 means the default.
  const uint16_t port = settings.remote_mcp_port == 0 ? 8787 : settings.remote_mcp_port;
  const std::string bind =
      command.http && !command.http->empty() ? *command.http : "127.0.0.1:" + std::to_string(port);
  const std::string public_url =
      command.public_url ? *command.public_url : settings.remote_mcp_public_url;
  auto served = sonvale::run_http_server_blocking(
      data_dir, bind, public_url, access_code_for(command, settings), server_options());
  return served.ok() ? 0 : fail(served.error());
}

// Claims the slug at the relay, starts a local server, connects the tunnel to it and then reports
// status changes. The order is fixed: the server needs the claimed URL, and the tunnel needs both
// the claim and the server's state. It returns only on failure.
int run_tunnel(const McpCommand& command, const std::filesystem::path& data_dir) {
  const sonvale::AppSettingsState settings = read_settings_or_defaults(data_dir);
  const std::string requested = command.tunnel && !command.tunnel->empty()
                                    ? *command.tunnel
                                    : settings.remote_mcp_tunnel_slug;
  const std::string relay = sonvale::relay_base_url();
  // From here on the slug, URL and secret come from the relay's answer, not from the request or
  // the settings.
  auto claimed = sonvale::claim_tunnel(relay, requested, settings.remote_mcp_tunnel_secret);
  if (!claimed.ok()) return fail(claimed.error());
  const std::string code = access_code_for(command, settings);
  sonvale::RemoteServerOptions options = server_options();
  // Port 0 lets the system pick a free loopback port, so this does not collide with a server on
  // the usual one.
  auto server =
      sonvale::RemoteMcpServerHandle::start(data_dir, "127.0.0.1:0", claimed->url, code, options);
  if (!server.ok()) return fail(server.error());
  sonvale::SharedServerState state = server->state();
  auto make_data = options.mcp_data;
  // Shared with both callbacks, so the queue lives as long as either the tunnel or this loop holds
  // it.
  auto reports = std::make_shared<TunnelReports>();
  sonvale::TunnelOptions tunnel_options;
  tunnel_options.on_status = [reports](const TunnelRuntimeStatus::Snapshot& s) { reports->add(s); };
  tunnel_options.on_end = [reports] { reports->end(); };
  auto tunnel = sonvale::TunnelHandle::start(
      relay, claimed->slug, claimed->tunnel_secret,
      [state, make_data](const sonvale::TunnelRequest& r) {
        return sonvale::dispatch_tunnel_request(state, r, make_data);
      },
      std::move(tunnel_options));
  if (!tunnel.has_thread()) return fail("the tunnel could not be started");
  // The three lines come the first time the tunnel is connected, however
  // short that session; later failures are reported and retried by the
  // tunnel itself, which runs until the process is ended.
  bool announced = false;
  while (true) {
    TunnelReports::Batch batch = reports->wait();
    for (const TunnelRuntimeStatus::Snapshot& status : batch.changes) {
      if (status.state == TunnelState::Connected) {
        if (!announced) {
          std::fprintf(stderr,
                       "sonvale-mcp tunnel connected!\nMCP endpoint: %s\nOAuth Access Code: %s\n",
                       support::printable_text(claimed->mcp_url).c_str(), code.c_str());
          announced = true;
        }
      } else if (status.state != TunnelState::Connecting && status.state != TunnelState::Stopped) {
        // Connecting and Stopped pass in silence; other states print one line, with the message
        // after a colon if there is one.
        std::string line = "sonvale-mcp tunnel " + std::string(tunnel_state_name(status.state));
        if (!status.message.empty()) line += ": " + status.message;
        std::fprintf(stderr, "%s\n", support::printable_text(line).c_str());
      }
    }
    // Only a tunnel that cannot run at all ends its thread on its own.
    if (batch.ended)
      return fail(tunnel.status().message.empty() ? "the tunnel stopped" : tunnel.status().message);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe makes a write fail instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  auto command = sonvale::parse_command_line(args);
  if (!command) {
    std::fwrite(sonvale::kUsageText.data(), 1, sonvale::kUsageText.size(), stderr);
    return sonvale::kExitUsage;
  }
  // Handled before the data directory is looked up, so the worker also runs where there is no home
  // folder.
  if (command->mode == McpCommand::Mode::CallSpeech) {
    auto done = sonvale::run_call_worker(0, 1);
    if (!done) {
      // The worker's tests compare standard error with this exact text, including the prefix and
      // the line feed.
      std::fprintf(stderr, "Call transcription failed: %s\n", done.error().c_str());
      return 1;
    }
    return 0;
  }
  const std::optional<std::filesystem::path> found = command->data_dir
                                                         ? std::filesystem::path(*command->data_dir)
                                                         : sonvale::NotesLibrary::data_directory();
  if (!found)
    return fail(
        "no data directory: there is no home folder; set SONVALE_DATA_DIR or pass --data-dir");
  const std::filesystem::path& data_dir = *found;
  switch (command->mode) {
    case McpCommand::Mode::Tunnel:
      return run_tunnel(*command, data_dir);
    case McpCommand::Mode::Http:
      return run_http(*command, data_dir);
    // CallSpeech has already returned above, so only Stdio arrives here.
    default:
      return run_stdio(data_dir);
  }
}
