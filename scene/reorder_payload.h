// The text of a reorder input: a JSON array of four strings, read by a small
// subset of JSON with its own limits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace telso {

inline constexpr std::size_t kReorderPayloadLimit = 1024;

// In payload order the values are first, second (a string or null), third
// and fourth; held here in the order first, third, fourth, second.
struct ReorderPayload {
  std::string first;
  std::string third;
  std::string fourth;
  std::optional<std::string> second;
  friend bool operator==(const ReorderPayload&, const ReorderPayload&) = default;
};

// None when the text is not such an array, is longer than 1,024 bytes, has
// an empty third or fourth string, or a second string equal to the first.
std::optional<ReorderPayload> parse_reorder_payload(std::string_view text);

}  // namespace telso
