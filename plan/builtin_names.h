// Names of the 63 builtins that the `Call` instruction's Stdlib operand numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace telso {

inline constexpr uint8_t kBuiltinCount = 63;

// Builtin ids the plan checks single out.
enum class Builtin : uint8_t {
  performanceNow = 0,
  map = 26,
  filter = 27,
  frame = 31,
  measure = 32,
  elementFromPoint = 42,
  elementsFromPoint = 43,
  querySelectorAll = 44,
  rangeFrame = 59,
  sharedFiles = 60,
};

// The name of builtin `id`; `id` must be below 63.
std::string_view builtin_name(uint8_t id);
// Whether builtin `id`'s answer depends on its arguments alone; `id` must be
// below 63.
bool builtin_is_pure(uint8_t id);

}  // namespace telso
