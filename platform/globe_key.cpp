/*
 * Reads the Globe key setting, caches it and changes it through a replaceable settings object. A
 * change is posted to the main queue, tried there and read back; if it did not take, the Keyboard
 * settings are opened. Both outcomes refresh the cache, which notifies the listener if the value
 * differs.
 */
#include "platform/globe_key.h"

#include <atomic>
#include <mutex>

#include "platform/automation_mode.h"
#include "platform/main_queue.h"
#include "platform/workspace.h"

namespace platform {
namespace {

class NoGlobeKeySettings final : public GlobeKeySettings {
 public:
  bool available() const override { return false; }
  bool synchronize() override { return false; }
  bool forced() const override { return false; }
  std::optional<long> preference() const override { return std::nullopt; }
  long usage_type() const override { return -1; }
  void update_usage_type(long) override {}
};

std::atomic<GlobeKeySettings*> g_settings{nullptr};

GlobeKeySettings& settings() {
  GlobeKeySettings* current = g_settings.load();
  return current != nullptr ? *current : system_globe_key_settings();
}

// Guards the cached state and the listener; the settings pointer is atomic instead.
std::mutex g_globe_mutex;
std::optional<std::uint8_t> g_cached;
std::function<void()> g_listener;

void change_on_main_queue(std::uint8_t wanted) {
  GlobeKeySettings& s = settings();
  // The order matters: synchronize runs before the state is read, so the comparison uses the fresh
  // preference. An unknown or disputed value is left alone.
  if (s.available() && s.synchronize() && !s.forced() && globe_key_state() != kGlobeOther) {
    // The two numberings differ: kGlobeEmojiPicker is 1 here but is written as usage type 2.
    if (globe_key_state() != wanted) s.update_usage_type(wanted == kGlobeDoesNothing ? 0 : 2);
    (void)s.synchronize();
    if (globe_key_state() == wanted) {
      refresh_globe_key_state();
      return;
    }
  }
  (void)open_url(kKeyboardSettingsUrl);
  refresh_globe_key_state();
}

}  // namespace

GlobeKeySettings& system_globe_key_settings() {
  static NoGlobeKeySettings none;
  return none;
}

GlobeKeySettings* set_globe_key_settings(GlobeKeySettings* replacement) {
  return g_settings.exchange(replacement);
}

std::uint8_t globe_key_state() {
  const GlobeKeySettings& s = settings();
  if (!s.available()) return kGlobeOther;
  const std::optional<long> stored = s.preference();
  const long current = s.usage_type();
  // The service and the stored preference disagree: the setting is in flux.
  if (stored && *stored != current) return kGlobeOther;
  if (current == 0) return kGlobeDoesNothing;
  if (current == 2) return kGlobeEmojiPicker;
  return kGlobeOther;
}

void refresh_globe_key_state() {
  const std::uint8_t state = globe_key_state();
  std::function<void()> listener;
  {
    std::lock_guard lock(g_globe_mutex);
    // An empty cache differs from every state, so the first refresh notifies even for kGlobeOther.
    const bool changed = g_cached != state;
    g_cached = state;
    if (changed) listener = g_listener;
  }
  // Called after the lock is released, so the listener can call cached_globe_key_state without
  // deadlock.
  if (listener) listener();
}

void set_globe_key_listener(std::function<void()> listener) {
  std::lock_guard lock(g_globe_mutex);
  if (!g_listener) g_listener = std::move(listener);
}

std::uint8_t cached_globe_key_state() {
  std::lock_guard lock(g_globe_mutex);
  return g_cached.value_or(kGlobeOther);
}

bool set_globe_key_mode(std::uint8_t wanted) {
  if (is_automation_mode()) return false;
  main_queue().post([wanted] { change_on_main_queue(wanted); });
  // True means only that the change was queued, not that it took effect.
  return true;
}

}  // namespace platform
