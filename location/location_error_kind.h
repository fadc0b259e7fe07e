// The kinds of a refused location, shared by the location library's errors
// and the session's refusals.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

namespace telso {

enum class LocationErrorKind : std::uint8_t {
  Table = 0,
  Syntax = 1,
  Escape = 2,
  Utf8 = 3,
  UnknownRoute = 4,
  UnknownParameter = 5,
  Duplicate = 6,
  Missing = 7,
  Type = 8,
  Placement = 9,
  Limit = 10,
};

// The kind's name; the empty text for a byte past the last kind.
constexpr std::string_view location_error_kind_name(LocationErrorKind kind) {
  constexpr std::string_view names[] = {"Table",        "Syntax",           "Escape",    "Utf8",
                                        "UnknownRoute", "UnknownParameter", "Duplicate", "Missing",
                                        "Type",         "Placement",        "Limit"};
  const auto i = static_cast<std::uint8_t>(kind);
  return i < std::size(names) ? names[i] : std::string_view{};
}

}  // namespace telso
