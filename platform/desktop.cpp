/*
 * Sends desktop requests to a replaceable Desktop object, with a Linux implementation as the
 * default. The free functions look up the current object on each call, so a replacement takes
 * effect from the next one. Functions that prompt, play or open something check automation mode
 * first; the queries do not.
 */
#include "platform/desktop.h"

#include <atomic>
#include <filesystem>

#include "platform/automation_mode.h"
#include "platform/workspace.h"

namespace platform {
namespace {

class LinuxDesktop final : public Desktop {
 public:
  std::optional<FrontmostApp> frontmost_application() const override { return std::nullopt; }
  PermissionStatus permission_status() const override {
    return PermissionStatus{.microphone = true, .accessibility = false, .input_monitoring = false};
  }
  void prompt_accessibility() override {}
  bool request_listen_access() override { return false; }
  void play_sound(std::string_view) override {}
  void reveal_file(const std::string& path) override {
    // A bare file name such as "notes.txt" has an empty parent path, so the current folder is
    // opened.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    (void)open_file(folder.empty() ? std::string(".") : folder.string());
  }
  std::vector<AudioDeviceRecord> audio_devices() const override { return {}; }
  std::optional<std::uint32_t> default_input_device() const override { return std::nullopt; }
  std::vector<AudioProcess> audio_processes() const override { return {}; }
};

// Null stands for the system desktop. The pointer is not owned, so a replacement must stay alive
// while it is installed.
std::atomic<Desktop*> g_desktop{nullptr};

}  // namespace

Desktop& system_desktop() {
  static LinuxDesktop desktop;
  return desktop;
}

Desktop* set_desktop(Desktop* replacement) {
  // The result is null if the system desktop was in use, so passing it back later restores the
  // earlier state.
  return g_desktop.exchange(replacement);
}

Desktop& desktop() {
  Desktop* current = g_desktop.load();
  return current != nullptr ? *current : system_desktop();
}

std::optional<FrontmostApp> frontmost_application() {
  return desktop().frontmost_application();
}

PermissionStatus permission_status() {
  return desktop().permission_status();
}

void request_permission(std::string_view name) {
  if (is_automation_mode()) return;
  if (name == "ax" || name == "accessibility") {
    desktop().prompt_accessibility();
  } else if (name == "mic" || name == "microphone") {
    (void)open_url(kMicrophoneSettingsUrl);
  } else if (name == "input" || name == "input_monitoring") {
    // LinuxDesktop always answers false here, so with it this branch goes on to the settings URL.
    if (!desktop().request_listen_access()) (void)open_url(kInputMonitoringSettingsUrl);
  }
}

void play_sound(std::string_view name) {
  if (!is_automation_mode()) desktop().play_sound(name);
}

void reveal_in_finder(const std::string& path) {
  if (!is_automation_mode()) desktop().reveal_file(path);
}

std::vector<InputDevice> list_input_devices() {
  const Desktop& d = desktop();
  const std::optional<std::uint32_t> default_id = d.default_input_device();
  std::vector<InputDevice> devices;
  for (const AudioDeviceRecord& record : d.audio_devices()) {
    if (!record.has_input_streams || !record.alive || record.hidden) continue;
    // An empty uid is refused but an empty name is kept. This test must come before the next line,
    // which dereferences the name.
    if (!record.name || !record.uid || record.uid->empty()) continue;
    if (*record.name == kCallCaptureDeviceName) continue;
    // An absent default never equals an id, not even 0, so then no device is marked as default.
    devices.push_back(InputDevice{.uid = *record.uid,
                                  .name = *record.name,
                                  .device_id = record.id,
                                  .transport_type = record.transport,
                                  .running_somewhere = record.running_somewhere,
                                  .is_default = default_id == record.id});
  }
  return devices;
}

std::vector<AudioProcess> list_audio_processes() {
  return desktop().audio_processes();
}

}  // namespace platform
