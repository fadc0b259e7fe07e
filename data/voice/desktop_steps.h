// The voice router's steps on the desktop: the accessibility tree for the
// caret and the menus, posted key events for pasting and key chords, and
// the desktop's services.
#pragma once

#include "platform/accessibility.h"
#include "platform/desktop.h"
#include "platform/key_events.h"
#include "platform/native_steps.h"

namespace sonvale {

class DesktopSteps final : public platform::NativeSteps {
 public:
  DesktopSteps(platform::Accessibility& ax, platform::KeyEventPoster& keys,
               platform::Desktop& desktop)
      : ax_(ax), keys_(keys), desktop_(desktop) {}

  platform::InsertionContext capture_insertion_context() override;
  bool paste_text(std::string_view text) override;
  std::optional<platform::FrontmostApp> frontmost_application() override;
  std::optional<std::string> focused_document(int pid) override;
  std::vector<platform::MenuEntry> collect_menu_items(int pid) override;
  support::Status<std::string> choose_menu_item(int pid, std::string_view app_name,
                                                const std::vector<std::string>& path) override;
  // Without the permission nothing is posted and the error is
  // "Sonvale needs accessibility access.".
  support::Status<std::string> post_key_chord(std::string_view chord) override;
  // Nothing in automation mode.
  void play_sound(std::string_view name) override;
  void update_hotkey_monitor(std::string_view hotkey, bool session_active) override;
  const std::map<std::string, std::string>& installed_applications() override;

 private:
  platform::Accessibility& ax_;
  platform::KeyEventPoster& keys_;
  platform::Desktop& desktop_;
};

// The steps over this machine's services.
platform::NativeSteps& system_native_steps();

// The steps every caller uses: the system's unless a test put others in
// place. Returns the ones replaced; nullptr restores the system's.
platform::NativeSteps* set_native_steps(platform::NativeSteps* steps);
platform::NativeSteps& native_steps();

}  // namespace sonvale
