// The relay tunnel client: claims a subdomain, keeps one WebSocket to the
// relay open, serves the requests it forwards and reconnects with back-off.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "data/tunnel/relay_slug.h"
#include "data/tunnel/relay_transport.h"
#include "data/tunnel/tunnel_request.h"
#include "data/tunnel/tunnel_status.h"
#include "data/tunnel/websocket_reader.h"
#include "support/clock.h"
#include "support/result.h"

namespace sonvale {

struct ClaimedTunnel {
  std::string slug;
  std::string url;
  std::string mcp_url;
  std::string tunnel_secret;
};

// The times the tunnel keeps; tests shorten them.
struct TunnelTiming {
  std::chrono::milliseconds poll{400};
  std::chrono::milliseconds quiet_before_ping{20000};
  std::chrono::milliseconds heartbeat{8000};  // more than 7 whole seconds
  int64_t wall_jump_seconds = 25;             // a bigger jump of the wall clock forces a ping
  std::chrono::milliseconds after_session{1000};
  std::chrono::milliseconds refused_wait{15000};
  std::vector<std::chrono::milliseconds> backoff{std::chrono::seconds(1), std::chrono::seconds(2),
                                                 std::chrono::seconds(4), std::chrono::seconds(8),
                                                 std::chrono::seconds(15)};
  std::chrono::milliseconds backoff_after_session{2000};
  std::chrono::milliseconds stop_poll{100};
};

struct TunnelOptions {
  TunnelTiming timing;
  // Told every status change of the tunnel, in order, on the tunnel's
  // thread; then `on_end` once the thread is about to end.
  TunnelRuntimeStatus::Observer on_status;
  std::function<void()> on_end;
  platform::TlsTrust trust = platform::default_tls_trust();
  const support::Clock* wall_clock = &support::system_clock();
};

// The tunnel secret travels only encrypted, or to this machine itself.
bool relay_address_may_carry_secret(const ParsedUrl& url);

support::Result<ClaimedTunnel, std::string> claim_tunnel(
    std::string_view relay_base, std::string_view requested_subdomain, std::string_view secret,
    const platform::TlsTrust& trust = platform::default_tls_trust());

// One WebSocket frame: final, masked with a fresh key.
support::Status<std::string> ws_write_frame(PrefixedStream& stream, uint8_t opcode,
                                            std::string_view payload);

// The Sec-WebSocket-Accept value a server must answer to `key`.
std::string websocket_accept_for(std::string_view key);

void run_tunnel_loop(const std::string& relay_base, const std::string& subdomain,
                     const std::string& secret, const TunnelDispatcher& dispatch,
                     const std::atomic<bool>& stop, TunnelRuntimeStatus& status,
                     const TunnelOptions& options);

class TunnelHandle {
 public:
  static TunnelHandle start(std::string relay_base, std::string subdomain, std::string secret,
                            TunnelDispatcher dispatch, TunnelOptions options = {});
  TunnelHandle(TunnelHandle&&) = default;
  TunnelHandle& operator=(TunnelHandle&&) = default;
  // Sets the stop flag and waits for the thread, which ends within a stop
  // poll or one served request.
  ~TunnelHandle();

  TunnelRuntimeStatus::Snapshot status() const { return status_->snapshot(); }
  bool has_thread() const { return thread_.joinable(); }

 private:
  TunnelHandle() = default;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<TunnelRuntimeStatus> status_;
  std::thread thread_;
};

}  // namespace sonvale
