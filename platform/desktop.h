// The desktop's small services that several parts of the application reach:
// the frontmost application, permissions, sounds, revealing a file, and the
// audio input devices and processes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio_input.h"
#include "platform/process_tap.h"

namespace platform {

struct FrontmostApp {
  int pid = 0;
  std::string name;       // localised name; empty when it has none
  std::string bundle_id;  // empty when it has none

  friend bool operator==(const FrontmostApp&, const FrontmostApp&) = default;
};

struct PermissionStatus {
  bool microphone = false;
  bool accessibility = false;
  bool input_monitoring = false;

  friend bool operator==(const PermissionStatus&, const PermissionStatus&) = default;
};

// One audio device as the audio service lists it, before any is left out.
struct AudioDeviceRecord {
  std::uint32_t id = 0;
  bool has_input_streams = false;
  bool alive = true;
  bool hidden = false;
  std::optional<std::string> name;
  std::optional<std::string> uid;
  std::uint32_t transport = 0;  // 0 when unknown
  bool running_somewhere = false;
};

// The name of the private device that call capture makes while it records;
// it is never offered as a microphone.
inline constexpr std::string_view kCallCaptureDeviceName = "Sonvale Call Capture";

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual std::optional<FrontmostApp> frontmost_application() const = 0;
  virtual PermissionStatus permission_status() const = 0;
  // Shows the system's accessibility prompt.
  virtual void prompt_accessibility() = 0;
  // Asks for input monitoring; false when the system did not grant it.
  virtual bool request_listen_access() = 0;
  // Plays a system sound by name, when there is one of that name.
  virtual void play_sound(std::string_view name) = 0;
  // Shows the file selected in the file browser.
  virtual void reveal_file(const std::string& path) = 0;
  virtual std::vector<AudioDeviceRecord> audio_devices() const = 0;
  virtual std::optional<std::uint32_t> default_input_device() const = 0;
  virtual std::vector<AudioProcess> audio_processes() const = 0;
};

// This machine's desktop: no application is known to be in front, the
// microphone needs no permission while accessibility and input monitoring
// cannot be granted, there are no system sounds, a file is revealed by
// opening its folder (xdg-open, no shell), and no audio device service lists
// devices or processes.
Desktop& system_desktop();

// The desktop every function below uses: the system's unless a test put
// another in place. Returns the one it replaces; nullptr restores the system's.
Desktop* set_desktop(Desktop* desktop);
Desktop& desktop();

std::optional<FrontmostApp> frontmost_application();
PermissionStatus permission_status();
// "ax"/"accessibility" shows the prompt; "mic"/"microphone" opens the
// microphone privacy settings; "input"/"input_monitoring" asks, and opens
// the input monitoring settings when that is refused. Other names, and
// automation mode, do nothing.
void request_permission(std::string_view name);
// Nothing in automation mode.
void play_sound(std::string_view name);
void reveal_in_finder(const std::string& path);
// Input devices in the service's order: devices without input streams, dead,
// hidden, without a name or uid, or call capture's own are left out.
std::vector<InputDevice> list_input_devices();
std::vector<AudioProcess> list_audio_processes();

inline constexpr std::string_view kMicrophoneSettingsUrl =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
inline constexpr std::string_view kInputMonitoringSettingsUrl =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent";

}  // namespace platform
