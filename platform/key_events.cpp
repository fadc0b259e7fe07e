/*
 * Turns a paste or a key chord into key-down and key-up posts, all sent through the poster passed
 * in. A paste borrows the pasteboard: it saves the old string, writes the new one, posts the keys,
 * waits, then restores. A chord finds its key by name first, then as a single character of the
 * layout.
 */
#include "platform/key_events.h"

#include <array>
#include <tuple>
#include <utility>

#include "platform/automation_mode.h"
#include "platform/keyboard_layout.h"
#include "support/unicode.h"

namespace platform {
namespace {

class UntrustedKeyEvents final : public KeyEventPoster {
 public:
  bool trusted() const override { return false; }
  void post(std::uint16_t, std::uint64_t, bool) override {}
  void pause_ms(int) override {}
  std::optional<std::uint16_t> key_code_for_character(char32_t c) const override {
    // The qualifier is needed: unqualified, the name would find this one-argument member.
    return platform::key_code_for_character(current_keyboard_layout(), c);
  }
};

}  // namespace

KeyEventPoster& system_key_events() {
  static UntrustedKeyEvents keys;
  return keys;
}

std::optional<std::uint16_t> named_key_code(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::uint16_t>, 21> kNamed = {{
      {"left", 123},  {"right", 124}, {"up", 126},  {"down", 125}, {"space", 49}, {"return", 36},
      {"delete", 51}, {"escape", 53}, {"tab", 48},  {"f1", 122},   {"f2", 120},   {"f3", 99},
      {"f4", 118},    {"f5", 96},     {"f6", 97},   {"f7", 98},    {"f8", 100},   {"f9", 101},
      {"f10", 109},   {"f11", 103},   {"f12", 111},
  }};
  for (const auto& [name, code] : kNamed) {
    // Matching is exact and case-sensitive, so "F5" is not found here.
    if (name == key) return code;
  }
  return std::nullopt;
}

bool paste_text_with(Pasteboard& pasteboard, KeyEventPoster& keys, std::string_view text) {
  const std::optional<std::string> previous = pasteboard.string();
  pasteboard.set_transient_string(text);
  // Read after our own write, so a different count later means someone else wrote.
  const std::uint64_t written = pasteboard.change_count();
  if (!keys.trusted()) return false;
  if (!is_automation_mode()) {
    const std::uint16_t v = keys.key_code_for_character(U'v').value_or(kFallbackVKeyCode);
    // Command goes down first and up last, with V's events inside it carrying the flag.
    const std::array<std::tuple<std::uint16_t, std::uint64_t, bool>, 4> sequence = {{
        {kCommandKeyCode, kCommandFlag, true},
        {v, kCommandFlag, true},
        {v, kCommandFlag, false},
        {kCommandKeyCode, 0, false},
    }};
    for (const auto& [code, flags, down] : sequence) {
      keys.post(code, flags, down);
      keys.pause_ms(kKeyEventPauseMs);
    }
  }
  // The other application reads the pasteboard some time after the keys arrive; restoring at once
  // could paste the old text.
  keys.pause_ms(kPasteRestoreWaitMs);
  if (pasteboard.change_count() == written) {
    if (previous) {
      pasteboard.set_string(*previous);
    } else {
      pasteboard.clear();
    }
  }
  return true;
}

support::Status<std::string> post_key_chord_with(KeyEventPoster& keys, std::string_view key,
                                                 std::uint64_t flags) {
  std::optional<std::uint16_t> code = named_key_code(key);
  if (!code) {
    support::Utf8Chars chars(key);
    auto first = chars.begin();
    if (first != chars.end()) {
      auto next = first;
      ++next;
      // Exactly one code point is accepted; an empty key or a longer unknown name leaves `code`
      // unset and ends in the error.
      if (next == chars.end()) code = keys.key_code_for_character((*first).code_point);
    }
  }
  if (!code)
    return support::Err{"The key “" + std::string(key) + "” isn't on this keyboard layout."};
  keys.post(*code, flags, true);
  keys.pause_ms(kKeyEventPauseMs);
  keys.post(*code, flags, false);
  keys.pause_ms(kKeyEventPauseMs);
  return support::Unit{};
}

}  // namespace platform
