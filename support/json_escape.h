// What the escapes inside a JSON string stand for, shared by every reader of
// JSON text.
#pragma once

#include <optional>

namespace support {

// The character that the one-letter escape `\e` stands for; nothing for `u`
// (four hex digits follow it) and for a letter that is no escape.
constexpr std::optional<char> json_letter_escape(char e) {
  switch (e) {
    case '"':
    case '\\':
    case '/':
      return e;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return std::nullopt;
  }
}

}  // namespace support
