// AccountRecord: the session's account identity, made on first use, and the
// last value of the account resource.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plan/value.h"

namespace telso {

// The source whose values the book keeps as the account's.
inline constexpr std::string_view kAccountSource = "telsoAccount";

struct AccountRecord {
  std::string identity;        // 32 lowercase hexadecimal digits
  std::optional<Value> value;  // none until the account resource answers
};

// The identity of two random 64-bit numbers, each as 16 zero-padded digits.
inline std::string account_identity_text(std::uint64_t first, std::uint64_t second) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    text[15 - i] = kDigits[(first >> (4 * i)) & 0xF];
    text[31 - i] = kDigits[(second >> (4 * i)) & 0xF];
  }
  return text;
}

}  // namespace telso
