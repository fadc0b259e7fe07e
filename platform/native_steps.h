// What the voice router asks of the desktop: the frontmost application and
// its menus, the text around the caret, pasting, key chords, sounds and the
// hot-key monitor's session flag.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace platform {

struct FrontmostApp {
  int pid = 0;
  std::string name;       // localised name
  std::string bundle_id;  // may be empty

  friend bool operator==(const FrontmostApp&, const FrontmostApp&) = default;
};

// Where a dictation goes, taken when the hot key goes down.
struct InsertionContext {
  std::string app_name;
  std::string bundle_id;
  std::string text_before_caret;  // at most the last 1500 UTF-16 units; empty when unknown
  bool secure = false;            // a password field: its text is never read or kept

  friend bool operator==(const InsertionContext&, const InsertionContext&) = default;
};

struct MenuEntry {
  std::vector<std::string> path;  // titles from the menu bar down
  bool enabled = false;

  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

class NativeSteps {
 public:
  virtual ~NativeSteps() = default;
  virtual InsertionContext capture_insertion_context() = 0;
  // Puts the text on the pasteboard and posts the paste chord; false when
  // accessibility is not allowed, the text then staying on the pasteboard.
  virtual bool paste_text(std::string_view text) = 0;
  virtual std::optional<FrontmostApp> frontmost_application() = 0;
  // The focused window's document URL, when it has one.
  virtual std::optional<std::string> focused_document(int pid) = 0;
  virtual std::vector<MenuEntry> collect_menu_items(int pid) = 0;
  virtual support::Status<std::string> choose_menu_item(int pid, std::string_view app_name,
                                                        const std::vector<std::string>& path) = 0;
  // A chord as written in a keystroke step ("cmd+shift+k").
  virtual support::Status<std::string> post_key_chord(std::string_view chord) = 0;
  virtual void play_sound(std::string_view name) = 0;
  virtual void update_hotkey_monitor(std::string_view hotkey, bool session_active) = 0;
  // Installed applications by display name, with their paths; computed once
  // per process.
  virtual const std::map<std::string, std::string>& installed_applications() = 0;
};

// This machine has no accessibility service: nothing is trusted, the caret's
// text is unknown, there is no frontmost application and no menu, a paste
// leaves the text on the pasteboard, no key is posted and no sound plays.
NativeSteps& system_native_steps();

// The steps every caller uses: the system's unless a test put others in
// place. Returns the ones replaced; nullptr restores the system's.
NativeSteps* set_native_steps(NativeSteps* steps);
NativeSteps& native_steps();

inline constexpr std::string_view kNoAccessibility = "Sonvale needs accessibility access.";

}  // namespace platform
