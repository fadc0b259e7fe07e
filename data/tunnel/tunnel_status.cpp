/*
 * Keeps one tunnel's status under a mutex, hands out copies of it, and passes on changes but not
 * repeats.
 */
#include "data/tunnel/tunnel_status.h"

#include "data/remote/status_notifier.h"
#include "data/tunnel/relay_slug.h"
#include "support/check.h"

namespace sonvale {

std::string_view tunnel_state_name(TunnelState state) {
  switch (state) {
    case TunnelState::Connecting:
      return "connecting";
    case TunnelState::Connected:
      return "connected";
    case TunnelState::Reconnecting:
      return "reconnecting";
    case TunnelState::Error:
      return "error";
    case TunnelState::Stopped:
      return "stopped";
  }
  // Reached only by a value outside the enumerators.
  support::fatal("a tunnel state");
}

TunnelRuntimeStatus::TunnelRuntimeStatus(std::string subdomain, Observer observer)
    : observer_(std::move(observer)) {
  // Must run before subdomain is moved away below. An empty slug leaves public_url empty instead
  // of forming an address with no host label.
  std::string normalized = normalize_slug(subdomain);
  if (!normalized.empty())
    status_.public_url = "https://" + normalized + "." + std::string(kRelayDomain);
  status_.subdomain = std::move(subdomain);
}

TunnelRuntimeStatus::Snapshot TunnelRuntimeStatus::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

void TunnelRuntimeStatus::set_status(TunnelState state, std::string_view message) {
  // The copy is filled under the lock and used after it, so an observer may call snapshot()
  // without deadlocking on the non-recursive mutex.
  Snapshot now;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (status_.state == state && status_.message == message) return;
    status_.state = state;
    status_.message = std::string(message);
    now = status_;
  }
  if (observer_) observer_(now);
  notify_status_changed();
}

}  // namespace sonvale
