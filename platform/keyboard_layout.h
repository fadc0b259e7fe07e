// The current keyboard layout, as far as finding the key that types a
// character.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class KeyboardLayout {
 public:
  virtual ~KeyboardLayout() = default;
  // What the key types with the command key held, dead keys off, at most
  // four UTF-16 units; empty when it types nothing.
  virtual std::u16string translate_with_command(std::uint16_t key_code) const = 0;
};

// The layout in use; none when the system gives no layout data (always so
// here: this machine has no layout service of virtual key codes).
const KeyboardLayout* current_keyboard_layout();

// The first key code from 0 to 127 whose output, lower-cased, equals the
// character lower-cased (A-Z and U+00C0 to U+00DE but U+00D7 move up by 32,
// characters above U+00FF by the full lower-case mapping, others stay).
std::optional<std::uint16_t> key_code_for_character(const KeyboardLayout* layout, char32_t c);

}  // namespace platform
