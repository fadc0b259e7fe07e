// Refusal: why opening a location or a navigation was refused, with a detail
// text and the repair hint shown to the developer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "layout/api/layout_refusal.h"
#include "location/location_error_kind.h"

namespace telso {

// The kinds of the location library's errors, which a refusal carries.
using RefusalReason = LocationErrorKind;

constexpr std::string_view refusal_reason_name(RefusalReason r) {
  return location_error_kind_name(r);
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
