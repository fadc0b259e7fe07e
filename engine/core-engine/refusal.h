// Refusal: why opening a location or a navigation was refused, with a detail
// text and the repair hint shown to the developer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "layout/api/layout_refusal.h"

namespace telso {

enum class RefusalReason : std::uint8_t {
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

constexpr std::string_view refusal_reason_name(RefusalReason r) {
  constexpr std::string_view names[] = {"Table",        "Syntax",           "Escape",    "Utf8",
                                        "UnknownRoute", "UnknownParameter", "Duplicate", "Missing",
                                        "Type",         "Placement",        "Limit"};
  const auto i = static_cast<std::uint8_t>(r);
  return i < std::size(names) ? names[i] : std::string_view{};
}

struct Refusal {
  RefusalReason reason = RefusalReason::Table;
  std::string detail;
  std::string fix;

  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// The form shown to the developer: reason, detail and fix.
inline std::string refusal_display(const Refusal& r) {
  return std::string(refusal_reason_name(r.reason)) + ": " + r.detail + "; fix: " + r.fix;
}

// The record form of debug output; a failed session build shows this text.
inline std::string refusal_debug(const Refusal& r) {
  return "Refusal { reason: " + std::string(refusal_reason_name(r.reason)) +
         ", detail: " + quoted_debug_text(r.detail) + ", fix: " + quoted_debug_text(r.fix) + " }";
}

}  // namespace telso
