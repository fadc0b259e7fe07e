// The decimal digit reader that typed parameter checks share.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace telso {

// The value of one or more ASCII digits (leading zeros allowed) when it fits
// in 64 unsigned bits.
inline std::optional<std::uint64_t> decimal_value(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace telso
