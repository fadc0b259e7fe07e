/*
 * Answers desktop requests on a machine without accessibility access. Queries return empty values,
 * menu and key chord steps return errors, and pasting still goes to the pasteboard code.
 * native_steps picks the implementation set by set_native_steps, or the built-in one when none is
 * set.
 */
#include "platform/native_steps.h"

#include <atomic>

#include "platform/key_events.h"
#include "platform/pasteboard.h"
#include "platform/workspace.h"

namespace platform {
namespace {

// No accessibility trust here: no key is ever posted.
class NoKeyEvents final : public KeyEventPoster {
 public:
  bool trusted() const override { return false; }
  void post(std::uint16_t, std::uint64_t, bool) override {}
  void pause_ms(int) override {}
  std::optional<std::uint16_t> key_code_for_character(char32_t) const override {
    return std::nullopt;
  }
};

class UntrustedNativeSteps final : public NativeSteps {
 public:
  InsertionContext capture_insertion_context() override { return {}; }
  bool paste_text(std::string_view text) override {
    // This poster reports no trust and ignores events; the pasteboard is looked up per call, so a
    // replaced one receives the text.
    NoKeyEvents keys;
    return paste_text_with(current_pasteboard(), keys, text);
  }
  std::optional<FrontmostApp> frontmost_application() override { return std::nullopt; }
  std::optional<std::string> focused_document(int) override { return std::nullopt; }
  std::vector<MenuEntry> collect_menu_items(int) override { return {}; }
  support::Status<std::string> choose_menu_item(int, std::string_view,
                                                const std::vector<std::string>&) override {
    return support::Err{std::string("No frontmost application.")};
  }
  support::Status<std::string> post_key_chord(std::string_view) override {
    return support::Err{std::string(kNoAccessibility)};
  }
  void play_sound(std::string_view) override {}
  void update_hotkey_monitor(std::string_view, bool) override {}
  const std::map<std::string, std::string>& installed_applications() override {
    // Filled on the first call and kept, so applications installed later do not appear, and the
    // returned reference stays valid between calls.
    static const std::map<std::string, std::string> apps = installed_application_entries();
    return apps;
  }
};

std::atomic<NativeSteps*> g_steps{nullptr};

}  // namespace

NativeSteps& system_native_steps() {
  static UntrustedNativeSteps steps;
  return steps;
}

NativeSteps* set_native_steps(NativeSteps* steps) {
  // Only the pointer is swapped and no ownership is taken: the caller must keep the object alive
  // while it is in place.
  return g_steps.exchange(steps);
}

NativeSteps& native_steps() {
  NativeSteps* steps = g_steps.load();
  return steps != nullptr ? *steps : system_native_steps();
}

}  // namespace platform
