// What the voice router asks of the desktop: the frontmost application and
// its menus, the text around the caret, pasting, key chords, sounds and the
// hot-key monitor's session flag.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"
#include "platform/insertion_context.h"
#include "support/result.h"

namespace platform {

struct MenuEntry {
  std::vector<std::string> path;  // titles from the menu bar down, as shown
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

}  // namespace platform
