// Scriptable native steps that record what was asked of them.
#pragma once

#include <string>
#include <vector>

#include "platform/native_steps.h"

namespace platform {

// The getters return what the test stored in the script fields, whatever process id or name they
// are given, and the acting steps append their arguments to the record vectors in call order. The
// two halves are independent: a paste does not change `context`, and choosing an item does not
// look it up in `menus`. There is no lock, so a test that uses more than one thread must do its
// own ordering.
class FakeNativeSteps final : public NativeSteps {
 public:
  // Script.
  InsertionContext context;
  bool trusted = true;
  std::optional<FrontmostApp> frontmost;
  std::optional<std::string> document;
  std::vector<MenuEntry> menus;
  std::map<std::string, std::string> apps;
  std::string menu_error;  // non-empty: choosing a menu item fails with it

  // Record.
  int captures = 0;
  std::vector<std::string> pasted;
  std::vector<std::vector<std::string>> chosen;
  std::vector<std::string> chords;
  std::vector<std::string> sounds;
  std::vector<bool> monitor;

  InsertionContext capture_insertion_context() override {
    ++captures;
    return context;
  }
  // The text is recorded even when `trusted` is false, so a test can tell a refused paste from one
  // that was not tried.
  bool paste_text(std::string_view text) override {
    pasted.emplace_back(text);
    return trusted;
  }
  std::optional<FrontmostApp> frontmost_application() override { return frontmost; }
  std::optional<std::string> focused_document(int) override { return document; }
  std::vector<MenuEntry> collect_menu_items(int) override { return menus; }
  support::Status<std::string> choose_menu_item(int, std::string_view,
                                                const std::vector<std::string>& path) override {
    // Unlike a refused paste, a failed choice leaves nothing in `chosen`.
    if (!menu_error.empty()) return support::Err{menu_error};
    chosen.push_back(path);
    return support::Unit{};
  }
  support::Status<std::string> post_key_chord(std::string_view chord) override {
    chords.emplace_back(chord);
    return support::Unit{};
  }
  void play_sound(std::string_view name) override { sounds.emplace_back(name); }
  void update_hotkey_monitor(std::string_view, bool active) override { monitor.push_back(active); }
  const std::map<std::string, std::string>& installed_applications() override { return apps; }
};

}  // namespace platform
