/*
 * Finds the key that types a character by trying key codes in ascending order and comparing
 * lower-cased UTF-8. Both sides go through append_lower, so case does not decide a match. Without
 * a layout there is no search and the answer is none.
 */
#include "platform/keyboard_layout.h"

#include "support/unicode.h"

namespace platform {
namespace {

void append_lower(std::string& out, char32_t c) {
  if (c >= U'A' && c <= U'Z') {
    support::append_utf8(out, c + 32);
  } else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
    // For example U+00C9 becomes U+00E9; U+00D7 is the multiplication sign, which has no case.
    support::append_utf8(out, c + 32);
  } else if (c > 0xFF) {
    out += support::to_lower(support::encode_utf8(c));
  } else {
    support::append_utf8(out, c);
  }
}

std::string lower(std::string_view text) {
  std::string out;
  for (const support::Utf8Char& c : support::Utf8Chars(text)) append_lower(out, c.code_point);
  return out;
}

}  // namespace

const KeyboardLayout* current_keyboard_layout() {
  return nullptr;
}

std::optional<std::uint16_t> key_code_for_character(const KeyboardLayout* layout, char32_t c) {
  if (layout == nullptr) return std::nullopt;
  std::string target;
  append_lower(target, c);
  for (std::uint16_t code = 0; code <= 127; ++code) {
    const std::u16string output = layout->translate_with_command(code);
    if (lower(support::from_utf16(output)) == target) return code;
  }
  return std::nullopt;
}

}  // namespace platform
