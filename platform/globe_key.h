// The Globe (fn) key's system action: reading it, the cached state the
// screens show, and changing it so that holding fn for dictation does not
// also open the emoji picker.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace platform {

// 0: the Globe key does nothing, 1: it shows the emoji and symbols picker,
// 2: anything else or unknown.
inline constexpr std::uint8_t kGlobeDoesNothing = 0;
inline constexpr std::uint8_t kGlobeEmojiPicker = 1;
inline constexpr std::uint8_t kGlobeOther = 2;

inline constexpr std::string_view kKeyboardSettingsUrl =
    "x-apple.systempreferences:com.apple.Keyboard-Settings.extension";

// The system's setting: the preference "AppleFnUsageType" of
// "com.apple.HIToolbox" and the input-source service's own reading and
// changing of it.
class GlobeKeySettings {
 public:
  virtual ~GlobeKeySettings() = default;
  // Whether the service can read and change the usage type at all.
  virtual bool available() const = 0;
  // Re-reads the preference domain; false when that fails.
  virtual bool synchronize() = 0;
  // Set by a management profile: the user cannot change it.
  virtual bool forced() const = 0;
  // The stored preference, when it is a valid integer.
  virtual std::optional<long> preference() const = 0;
  // The service's usage type: 0 nothing, 2 emoji and symbols, others.
  virtual long usage_type() const = 0;
  virtual void update_usage_type(long value) = 0;
};

// This machine has no such service: not available, so the state is 2.
GlobeKeySettings& system_globe_key_settings();
// Returns the settings replaced; nullptr restores the system's.
GlobeKeySettings* set_globe_key_settings(GlobeKeySettings* settings);

std::uint8_t globe_key_state();
// Re-reads the state into the cache; calls the listener when it changed.
void refresh_globe_key_state();
// Registers the listener once; later registrations are ignored.
void set_globe_key_listener(std::function<void()> listener);
// The state of the last refresh; 2 before the first.
std::uint8_t cached_globe_key_state();

// Asks for the Globe key to do nothing (0) or show the emoji picker (1). The
// change is made later on the main queue; when it cannot be made there (no
// service, a managed or unknown setting, a change that did not take) the
// Keyboard settings open instead so the user can choose. False in
// automation mode, where nothing is done.
bool set_globe_key_mode(std::uint8_t wanted);

}  // namespace platform
