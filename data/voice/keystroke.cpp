/*
 * Turns the text of a key chord into a Keystroke and gives the symbols that show modifiers.
 * Parsing lowers the text, splits it at plus signs, looks up every part but the last as a modifier
 * and takes the last as the key. A part that fits neither role refuses the whole chord, so no
 * partial chord is returned.
 */
#include "data/voice/keystroke.h"

#include <array>
#include <vector>

#include "support/unicode.h"

namespace sonvale {

namespace {

struct ModifierWord {
  std::string_view word;
  KeyModifier modifier;
};

constexpr std::array<ModifierWord, 12> kModifierWords = {{
    {"ctrl", KeyModifier::Control},
    {"control", KeyModifier::Control},
    {"⌃", KeyModifier::Control},
    {"opt", KeyModifier::Option},
    {"alt", KeyModifier::Option},
    {"option", KeyModifier::Option},
    {"⌥", KeyModifier::Option},
    {"shift", KeyModifier::Shift},
    {"⇧", KeyModifier::Shift},
    {"cmd", KeyModifier::Command},
    {"command", KeyModifier::Command},
    {"⌘", KeyModifier::Command},
}};

constexpr std::array<std::string_view, 21> kNamedKeys = {
    "up", "down", "left", "right", "space", "tab", "return", "escape", "delete", "f1", "f2",
    "f3", "f4",   "f5",   "f6",    "f7",    "f8",  "f9",     "f10",    "f11",    "f12"};

bool is_single_character(std::string_view text) {
  if (text.empty()) return false;
  // The first code point must fill the whole text, so "é" as one code point passes, while "e"
  // followed by a combining accent is refused.
  return support::decode_utf8_at(text, 0).length == text.size();
}

}  // namespace

std::string_view modifier_symbol(KeyModifier m) {
  // Indexed by the enum's value, so the order must stay that of KeyModifier.
  static constexpr std::array<std::string_view, 4> kSymbols = {"⌃", "⌥", "⇧", "⌘"};
  return kSymbols[static_cast<size_t>(m)];
}

bool Keystroke::is_named_key(std::string_view key) {
  for (std::string_view named : kNamedKeys) {
    if (named == key) return true;
  }
  return false;
}

std::optional<Keystroke> Keystroke::parse(std::string_view text) {
  // The plus key itself cannot be bound: "cmd++" is refused, not read as
  // command and plus.
  const std::string_view trimmed = support::trim_white_space(text);
  if (!trimmed.empty() && trimmed.back() == '+') return std::nullopt;

  const std::string lowered = support::to_lower(text);
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (true) {
    size_t end = lowered.find('+', i);
    if (end == std::string::npos) end = lowered.size();
    // The parts are views into `lowered`, which must stay unchanged while they are in use.
    parts.push_back(support::trim_white_space(std::string_view(lowered).substr(i, end - i)));
    if (end == lowered.size()) break;
    i = end + 1;
  }
  if (parts.back().empty()) return std::nullopt;

  Keystroke stroke;
  // An empty part, as in "cmd++d", matches no word and is refused. A repeated modifier sets the
  // same bit again, so "cmd+cmd+d" equals "cmd+d".
  for (size_t p = 0; p + 1 < parts.size(); ++p) {
    bool known = false;
    for (const ModifierWord& m : kModifierWords) {
      if (m.word == parts[p]) {
        stroke.add(m.modifier);
        known = true;
        break;
      }
    }
    if (!known) return std::nullopt;
  }

  std::string_view key = parts.back();
  // Aliases are replaced before the check because kNamedKeys lacks them; "Esc" and "escape" thus
  // give equal keystrokes.
  if (key == "esc") {
    key = "escape";
  } else if (key == "enter") {
    key = "return";
  } else if (key == "backspace") {
    key = "delete";
  }
  if (!is_single_character(key) && !is_named_key(key)) return std::nullopt;
  stroke.key = std::string(key);
  return stroke;
}

}  // namespace sonvale
