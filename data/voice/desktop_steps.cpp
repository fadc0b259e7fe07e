/*
 * Carries out desktop actions by passing each request to the accessibility, key-event and desktop
 * objects a DesktopSteps works with, or to platform functions. Callers reach an implementation
 * through native_steps(), which returns the replacement set by set_native_steps() or else one
 * shared system instance. Failures come back as an empty optional or an error text.
 */
#include "data/voice/desktop_steps.h"

#include <atomic>

#include "data/voice/keystroke.h"
#include "data/voice/menu_walk.h"
#include "platform/automation_mode.h"
#include "platform/hotkey_monitor.h"
#include "platform/pasteboard.h"
#include "platform/workspace.h"

namespace sonvale {
namespace {

// The event flags of the modifiers, in KeyModifier's order.
constexpr std::uint64_t kModifierFlags[] = {0x40000, 0x80000, 0x20000, 0x100000};

// Null means that the system instance is used. The pointer is not owned, so a replacement must
// stay alive for as long as it is set or a reference to it is in use.
std::atomic<platform::NativeSteps*> g_steps{nullptr};

}  // namespace

platform::InsertionContext DesktopSteps::capture_insertion_context() {
  return platform::capture_insertion_context(ax_, desktop_.frontmost_application());
}

bool DesktopSteps::paste_text(std::string_view text) {
  return platform::paste_text_with(platform::current_pasteboard(), keys_, text);
}

std::optional<platform::FrontmostApp> DesktopSteps::frontmost_application() {
  return desktop_.frontmost_application();
}

std::optional<std::string> DesktopSteps::focused_document(int pid) {
  // No process to ask, no focused window and no document all give the same empty result.
  if (pid <= 0) return std::nullopt;
  const std::optional<platform::AxElement> app = ax_.application_element(pid);
  if (!app) return std::nullopt;
  // The timeout has to be set before the first attribute is requested, since that request waits
  // for the other application to answer.
  ax_.set_messaging_timeout(*app, platform::kAxMessagingTimeoutSeconds);
  const std::optional<platform::AxElement> window = ax_.element_attribute(*app, "AXFocusedWindow");
  if (!window) return std::nullopt;
  return ax_.text_attribute(*window, "AXDocument");
}

std::vector<platform::MenuEntry> DesktopSteps::collect_menu_items(int pid) {
  // The namespace is needed because the member of the same name hides the free function;
  // choose_menu_item below needs it for the same reason.
  return sonvale::collect_menu_items(ax_, pid);
}

support::Status<std::string> DesktopSteps::choose_menu_item(int pid, std::string_view app_name,
                                                            const std::vector<std::string>& path) {
  return sonvale::choose_menu_item(ax_, pid, app_name, path);
}

support::Status<std::string> DesktopSteps::post_key_chord(std::string_view chord) {
  // Parsing comes before the permission check, so an unknown key is reported as such even without
  // accessibility permission.
  const std::optional<Keystroke> keystroke = Keystroke::parse(chord);
  if (!keystroke) {
    return support::Err{"The key “" + std::string(chord) + "” isn't on this keyboard layout."};
  }
  if (!keys_.trusted()) return support::Err{std::string(platform::kNoAccessibility)};
  std::uint64_t flags = 0;
  for (unsigned m = 0; m < 4; ++m) {
    // The enumerator's value is the index into kModifierFlags, so both must keep the same order.
    // Modifiers 2 and 3 together give 0x20000 | 0x100000 = 0x120000.
    if (keystroke->has(static_cast<KeyModifier>(m))) flags |= kModifierFlags[m];
  }
  return platform::post_key_chord_with(keys_, keystroke->key, flags);
}

void DesktopSteps::play_sound(std::string_view name) {
  if (!platform::is_automation_mode()) desktop_.play_sound(name);
}

void DesktopSteps::update_hotkey_monitor(std::string_view hotkey, bool session_active) {
  // Any text other than the two names below, including an empty one, selects Fn.
  platform::HotkeyKind kind = platform::HotkeyKind::Fn;
  if (hotkey == "rightOption") kind = platform::HotkeyKind::RightOption;
  if (hotkey == "rightCommand") kind = platform::HotkeyKind::RightCommand;
  platform::update_hotkey_monitor(kind, session_active);
}

const std::map<std::string, std::string>& DesktopSteps::installed_applications() {
  // The list is read on the first call and kept until the process ends, so an application
  // installed later does not appear in it.
  static const std::map<std::string, std::string> apps = platform::installed_application_entries();
  return apps;
}

platform::NativeSteps& system_native_steps() {
  static DesktopSteps steps(platform::system_accessibility(), platform::system_key_events(),
                            platform::system_desktop());
  return steps;
}

platform::NativeSteps* set_native_steps(platform::NativeSteps* steps) {
  // Returns the previous pointer so that a caller can put it back afterwards; passing null returns
  // to the system instance.
  return g_steps.exchange(steps);
}

platform::NativeSteps& native_steps() {
  platform::NativeSteps* steps = g_steps.load();
  // The system instance is built only when it is first needed, so a replacement set before then
  // keeps it from being created here.
  return steps != nullptr ? *steps : system_native_steps();
}

}  // namespace sonvale
