// Value-level services of the data book: failure values, type equality and
// limits, finiteness checks and small constructors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

// A failure reaches plan code as Record(code, message, "").
Value failure_value(std::string_view code, std::string_view message);
// ("error", "it failed"): what the book answers when nothing more specific
// can be said.
Value generic_failure_value();
// The message of a failure value: the second field when it is a text.
std::optional<std::string> failure_message_of(const Value& value);
// A copy of a staged page failure; a staged failure always holds a value.
std::optional<Value> staged_page_failure(const std::optional<Value>* staged);

// Structural equality of two plan types.
bool types_equal(const Plan& plan, std::uint32_t a, std::uint32_t b);

inline constexpr std::uint32_t kMaxResourceTypeDepth = 64;
inline constexpr std::uint64_t kMaxResourceTypeSize = 4096;
// Depth at most 64 and size at most 4,096, measured without recursion and
// within a budget, so cyclic and malformed type tables answer false.
bool type_within_limits(const Plan& plan, std::uint32_t type);

bool value_is_finite(const Value& value);

// The first value that is not finite, with the caller's two context words.
struct FiniteCheck {
  static constexpr std::uint8_t kPassed = 255;
  static constexpr std::uint8_t kNotFinite = 2;
  std::uint8_t status = kPassed;
  std::uint64_t index = 0;
  std::uint64_t context_a = 0;
  std::uint64_t context_b = 0;

  bool passed() const { return status == kPassed; }
  friend bool operator==(const FiniteCheck&, const FiniteCheck&) = default;
};
FiniteCheck check_values_finite(std::span<const Value> values, std::uint64_t context_a,
                                std::uint64_t context_b);
// The items of a value list, with context a = 1.
FiniteCheck check_record_values_finite(const Value& list, std::uint64_t context_b);

// False only for Bool true.
bool is_not_true(const Value& value);
// Inline up to 14 bytes, a shared heap text beyond.
Value text_value(std::string_view bytes);
inline std::string string_from_bytes(std::string_view bytes) {
  return std::string(bytes);
}
bool bytes_equal(const std::uint8_t* a, const std::uint8_t* b, std::size_t length);

}  // namespace telso
