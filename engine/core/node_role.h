// The accessibility role of a node, given as markup gives it: a list of role
// names separated by ASCII white space, of which the first known one counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace telso {

// The role number of the first recognised token (names compared ASCII
// case-insensitively); nothing when no token names a role.
std::optional<std::uint8_t> parse_role(std::string_view text);

}  // namespace telso
