// LengthResolution: what resolving one style length against a percentage
// basis answers (indefinite, a value in 1/64 pt, or invalid with its reason).
#pragma once

#include <cstdint>

#include "layout/api/layout_refusal.h"

namespace telso {

struct LengthResolution {
  enum class Kind : std::uint8_t { Indefinite, Value, Invalid };

  Kind kind = Kind::Indefinite;
  std::int32_t value = 0;  // Value: 1/64 pt
  // Invalid: NanInput for a number or calc that cannot be used,
  // NeedsIntrinsicSize for the `content` keyword; callers pass it on in
  // their refusal.
  LengthFailure reason = LengthFailure::NanInput;

  static constexpr LengthResolution indefinite() { return {}; }
  static constexpr LengthResolution of(std::int32_t v) {
    return {Kind::Value, v, LengthFailure::NanInput};
  }
  static constexpr LengthResolution invalid(LengthFailure r) { return {Kind::Invalid, 0, r}; }
  friend bool operator==(const LengthResolution&, const LengthResolution&) = default;
};

}  // namespace telso
