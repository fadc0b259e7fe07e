// Relay subdomains: the rules every requested subdomain passes, the relay's
// address, and the shared status of a running tunnel.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "support/result.h"

namespace sonvale {

// The relay service: its public domain and built-in origin. The origin can
// be overridden with SONVALE_RELAY_URL.
inline constexpr std::string_view kRelayDomain = "relay.sonvale.app";
inline constexpr std::string_view kRelayOrigin = "https://relay.sonvale.app";

std::string normalize_slug(std::string_view text);
// The normalised subdomain, or the message saying why it cannot be used.
support::Result<std::string, std::string> validate_slug(std::string_view text);
// SONVALE_RELAY_URL trimmed and without trailing "/", else the built-in origin.
std::string relay_base_url();

// The status of one running tunnel, shared behind its own lock.
class TunnelRuntimeStatus {
 public:
  struct Snapshot {
    std::string state;
    std::string subdomain;
    std::string public_url;
    std::string message;
  };

  // State "connecting", the public URL made from the normalised subdomain.
  explicit TunnelRuntimeStatus(std::string subdomain);

  Snapshot snapshot() const;
  // Stores the state and message and, only when either changed, calls
  // notify_status_changed outside the lock.
  void set_status(std::string_view state, std::string_view message);

 private:
  mutable std::mutex mutex_;
  Snapshot status_;
};

}  // namespace sonvale
