// Relay subdomains: the rules every requested subdomain passes, and the
// relay's address.
#pragma once

#include <string>
#include <string_view>

#include "data/model/public_origin.h"
#include "support/result.h"

namespace sonvale {

// The relay service's built-in origin; SONVALE_RELAY_URL overrides it.
inline constexpr std::string_view kRelayOrigin = "https://relay.sonvale.app";

// The normalised subdomain, or the message saying why it cannot be used.
support::Result<std::string, std::string> validate_slug(std::string_view text);
// SONVALE_RELAY_URL trimmed and without trailing "/", else the built-in origin.
std::string relay_base_url();

}  // namespace sonvale
