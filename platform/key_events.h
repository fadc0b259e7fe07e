// Synthetic key events: the paste sequence and the key chords of keystroke
// steps, through a narrow poster that a test can record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pasteboard.h"
#include "support/result.h"

namespace platform {

inline constexpr std::uint64_t kCommandFlag = 0x100000;
inline constexpr std::uint16_t kCommandKeyCode = 55;
inline constexpr std::uint16_t kFallbackVKeyCode = 9;
inline constexpr int kKeyEventPauseMs = 5;
inline constexpr int kPasteRestoreWaitMs = 300;
inline constexpr std::string_view kNoAccessibility = "Sonvale needs accessibility access.";

class KeyEventPoster {
 public:
  virtual ~KeyEventPoster() = default;
  virtual bool trusted() const = 0;  // accessibility permission
  virtual void post(std::uint16_t key_code, std::uint64_t flags, bool down) = 0;
  virtual void pause_ms(int ms) = 0;
  // The layout's key for the character as typed with the command key.
  virtual std::optional<std::uint16_t> key_code_for_character(char32_t c) const = 0;
};

// This machine's poster: never trusted (no accessibility service), so no
// key is posted; characters are looked up in the current keyboard layout.
KeyEventPoster& system_key_events();

// The virtual key code of a named key ("left", "return", "f5", ...).
std::optional<std::uint16_t> named_key_code(std::string_view key);

// Puts the text on the pasteboard (marked transient), posts ⌘V and, 300 ms
// later, puts back what was there unless someone else wrote meanwhile. False
// without the permission: the text then stays on the pasteboard. In
// automation mode no key is posted.
bool paste_text_with(Pasteboard& pasteboard, KeyEventPoster& keys, std::string_view text);

// Key down then key up with the OR of the modifier flags; the key is a named
// key or one character. Error: "The key “{key}” isn't on this keyboard layout.".
support::Status<std::string> post_key_chord_with(KeyEventPoster& keys, std::string_view key,
                                                 std::uint64_t flags);

}  // namespace platform
