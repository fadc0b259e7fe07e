// Keystroke: the key chord of a `keystroke` step ("cmd+shift+d").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sonvale {

// In the fixed order in which modifiers are shown.
enum class KeyModifier : uint8_t { Control, Option, Shift, Command };

struct Keystroke {
  // Lower case: one character (code point) or a named key.
  std::string key;
  // One bit per KeyModifier.
  uint8_t modifiers = 0;

  bool has(KeyModifier m) const { return (modifiers >> static_cast<unsigned>(m)) & 1u; }
  void add(KeyModifier m) { modifiers |= static_cast<uint8_t>(1u << static_cast<unsigned>(m)); }

  // Modifier words and a key joined by "+", in any case, spaces around the
  // parts allowed; nothing for a chord that cannot be pressed.
  static std::optional<Keystroke> parse(std::string_view text);
  // "up", "down", "left", "right", "space", "tab", "return", "escape",
  // "delete", "f1" to "f12".
  static bool is_named_key(std::string_view key);

  friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

// "⌃", "⌥", "⇧", "⌘".
std::string_view modifier_symbol(KeyModifier m);

}  // namespace sonvale
