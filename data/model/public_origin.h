// The public address a user gives for the remote server, as one origin.
#pragma once

#include <string>
#include <string_view>

namespace sonvale {

// Trimmed, without trailing "/" and without a final "/mcp" (and the "/"
// before it); empty when nothing is left.
std::string normalize_public_origin(std::string_view text);

}  // namespace sonvale
