// The remote MCP HTTP server: the route table, one thread per connection
// (threads reused once their connection ends),
// and its foreground and background forms.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "data/remote/http_request.h"
#include "data/remote/http_response.h"
#include "data/remote/mcp_http_endpoint.h"
#include "data/remote/server_state.h"
#include "support/clock.h"
#include "support/result.h"

namespace sonvale {

struct ServerTimings {
  // Read and write time-out of each connection socket.
  std::chrono::milliseconds socket_timeout{15'000};
  // How long the accept loop waits for a connection before it looks at its
  // stop flag again; bounds how long a stopped server keeps its port.
  std::chrono::milliseconds accept_poll{40};
  std::chrono::milliseconds accept_retry{50};
  // How long a connection thread with nothing to serve waits for the next
  // connection before it ends.
  std::chrono::milliseconds idle_thread_linger{30'000};
  std::chrono::milliseconds stream_poll{250};
  int stream_polls_per_keepalive = 80;  // 20 seconds at the default poll
};

struct RemoteServerOptions {
  ServerTimings timings;
  // What POST /mcp reads; see McpDataFactory.
  McpDataFactory mcp_data;
  const support::Clock* clock = nullptr;  // the system clock when null
};

// The public origin used in URLs of answers: the configured one, else one
// built from the forwarding or Host headers.
std::string effective_origin(const HttpRequest& request, std::string_view configured_origin);

// Answers one request by the route table. Returns the session id when the
// request opens an event stream, which the caller then serves itself.
std::optional<std::string> route_request(ResponseSink& sink, const HttpRequest& request,
                                         const SharedServerState& state,
                                         const McpDataFactory& make_data);

// Serves one accepted connection to its end; the caller closes it. Answers
// whether a response was written, after which the close first ends the
// sending side so that the client reads the whole response.
bool handle_connection(int fd, const SharedServerState& state,
                       const std::shared_ptr<std::atomic<bool>>& stop,
                       const RemoteServerOptions& options);

class RemoteMcpServerHandle {
 public:
  static support::Result<RemoteMcpServerHandle, std::string> start(
      const std::filesystem::path& data_dir, std::string_view bind_address,
      std::string_view public_url, std::string access_code,
      const RemoteServerOptions& options = {});

  RemoteMcpServerHandle(RemoteMcpServerHandle&&) = default;
  // Stops the server held before taking the other's.
  RemoteMcpServerHandle& operator=(RemoteMcpServerHandle&& other);
  RemoteMcpServerHandle(const RemoteMcpServerHandle&) = delete;
  RemoteMcpServerHandle& operator=(const RemoteMcpServerHandle&) = delete;
  // Stops the server and waits for its threads: the accept thread closes the
  // port within one poll, idle connection threads end at once, connections
  // being read or streamed are cut, and a response being written is
  // finished (within the socket time-out).
  ~RemoteMcpServerHandle();

  const std::string& address() const { return address_; }
  const SharedServerState& state() const { return state_; }

 private:
  RemoteMcpServerHandle(std::string address, std::shared_ptr<std::atomic<bool>> stop,
                        SharedServerState state, std::unique_ptr<std::thread> accept_thread)
      : address_(std::move(address)),
        stop_(std::move(stop)),
        state_(std::move(state)),
        accept_thread_(std::move(accept_thread)) {}
  void stop_and_wait();

  std::string address_;
  std::shared_ptr<std::atomic<bool>> stop_;
  SharedServerState state_;
  std::unique_ptr<std::thread> accept_thread_;
};

// The foreground server of `sonvale-mcp --http`: binds, writes its three
// lines to `log` and serves on the calling thread; returns only when it
// cannot start.
support::Status<std::string> run_http_server_blocking(const std::filesystem::path& data_dir,
                                                      std::string_view bind_address,
                                                      std::string_view public_url,
                                                      std::string access_code,
                                                      const RemoteServerOptions& options = {},
                                                      std::FILE* log = stderr);

}  // namespace sonvale
