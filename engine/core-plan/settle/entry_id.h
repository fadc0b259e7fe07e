// The router entry id a scene node declares as decimal text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace telso {

// An optional "+" and at least one ASCII digit, within 64 bits; anything
// else declares no entry.
std::optional<std::uint64_t> read_entry_id(std::string_view text);

}  // namespace telso
