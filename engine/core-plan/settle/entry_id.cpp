/*
 * Reads a decimal entry id digit by digit, giving nullopt for malformed or overflowing text.
 */
#include "engine/core-plan/settle/entry_id.h"

namespace telso {

std::optional<std::uint64_t> read_entry_id(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t id = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying: after 1844674407370955161 a digit 5 gives exactly UINT64_MAX,
    // while a 6 is refused.
    if (id > (UINT64_MAX - digit) / 10) return std::nullopt;
    id = id * 10 + digit;
  }
  return id;
}

}  // namespace telso
