// The public address a user gives for the remote server, as one origin.
#pragma once

#include <string>
#include <string_view>

namespace sonvale {

// Trimmed, without trailing "/" and without a final "/mcp" (and the "/"
// before it); empty when nothing is left.
std::string normalize_public_origin(std::string_view text);

// The relay service's public domain; its subdomains are the names users claim.
inline constexpr std::string_view kRelayDomain = "relay.sonvale.app";

// A relay name as typed: trimmed, lower case, without a leading "https://" or
// "http://", cut at the first "/" and without the relay's own domain.
std::string normalize_slug(std::string_view text);

}  // namespace sonvale
