// The status of one running tunnel, shared behind its own lock between the
// tunnel's thread and whoever shows it.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace sonvale {

enum class TunnelState { Connecting, Connected, Reconnecting, Error, Stopped };

// "connecting", "connected", "reconnecting", "error" or "stopped".
std::string_view tunnel_state_name(TunnelState state);

class TunnelRuntimeStatus {
 public:
  struct Snapshot {
    TunnelState state = TunnelState::Connecting;
    std::string subdomain;
    std::string public_url;
    std::string message;
  };

  // Told each new status, in order, outside the lock.
  using Observer = std::function<void(const Snapshot&)>;

  // State Connecting, the public URL made from the normalised subdomain.
  explicit TunnelRuntimeStatus(std::string subdomain, Observer observer = {});

  Snapshot snapshot() const;
  // Stores the state and message and, only when either changed, tells the
  // observer and calls notify_status_changed, outside the lock.
  void set_status(TunnelState state, std::string_view message);

 private:
  mutable std::mutex mutex_;
  Snapshot status_;
  Observer observer_;
};

}  // namespace sonvale
