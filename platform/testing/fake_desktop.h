// A scriptable desktop that records prompts, sounds and reveals.
#pragma once

#include <string>
#include <vector>

#include "platform/desktop.h"

namespace platform {

// Queries return the scripted fields as they stand, and actions are only recorded. Prompting for
// accessibility does not alter `permissions`, so a test that wants access granted must change that
// field itself.
class FakeDesktop final : public Desktop {
 public:
  // Script.
  std::optional<FrontmostApp> frontmost;
  PermissionStatus permissions;
  // The answer to each listen request; it is separate from `permissions`, which the request leaves
  // alone.
  bool grants_listen_access = false;
  std::vector<AudioDeviceRecord> devices;
  // Not checked against `devices`, so a test can name a default that is not listed.
  std::optional<std::uint32_t> default_device;
  std::vector<AudioProcess> processes;

  // Record.
  int accessibility_prompts = 0;
  int listen_requests = 0;
  // Kept in call order, with repeats.
  std::vector<std::string> sounds;
  std::vector<std::string> revealed;

  std::optional<FrontmostApp> frontmost_application() const override { return frontmost; }
  PermissionStatus permission_status() const override { return permissions; }
  void prompt_accessibility() override { ++accessibility_prompts; }
  bool request_listen_access() override {
    ++listen_requests;
    return grants_listen_access;
  }
  void play_sound(std::string_view name) override { sounds.emplace_back(name); }
  void reveal_file(const std::string& path) override { revealed.push_back(path); }
  std::vector<AudioDeviceRecord> audio_devices() const override { return devices; }
  std::optional<std::uint32_t> default_input_device() const override { return default_device; }
  std::vector<AudioProcess> audio_processes() const override { return processes; }
};

}  // namespace platform
