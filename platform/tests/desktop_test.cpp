/*
 * Runs the desktop functions against a fake desktop and a fake workspace, then reads back what the
 * fakes recorded. The functions under test take neither as an argument; they find them through
 * process-wide pointers, which the fixture swaps in and puts back. The TELSO_AGENT variable is
 * also shared by the whole process, so the fixture clears it on both sides of a test. The last
 * test skips the fixture and asks the real Linux desktop.
 */
#include "platform/desktop.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/testing/fake_desktop.h"
#include "platform/testing/fake_workspace.h"

namespace platform {
namespace {

// Member order matters: the fakes are declared before the members that install them, so they are
// built first and destroyed last. `workspace_` therefore restores the earlier workspace while
// `opened` still exists.
struct DesktopTest : ::testing::Test {
  DesktopTest() : previous_(set_desktop(&fake)), workspace_(opened) { ::unsetenv("TELSO_AGENT"); }
  ~DesktopTest() override {
    set_desktop(previous_);
    ::unsetenv("TELSO_AGENT");
  }
  FakeDesktop fake;
  FakeWorkspace opened;

 private:
  Desktop* previous_;
  ScopedWorkspace workspace_;
};

TEST_F(DesktopTest, PermissionRequestsByName) {
  struct Case {
    const char* name;
    int prompts;
    int listen_requests;
    std::vector<std::string> opened;
  };
  // Accessibility is asked for by a prompt alone, the microphone by opening its settings page, and
  // input monitoring by a request followed by its page when access is not granted. An unknown name
  // does nothing.
  const Case cases[] = {
      {"ax", 1, 0, {}},
      {"accessibility", 1, 0, {}},
      {"mic", 0, 0, {std::string(kMicrophoneSettingsUrl)}},
      {"microphone", 0, 0, {std::string(kMicrophoneSettingsUrl)}},
      {"input", 0, 1, {std::string(kInputMonitoringSettingsUrl)}},
      {"input_monitoring", 0, 1, {std::string(kInputMonitoringSettingsUrl)}},
      {"camera", 0, 0, {}},
  };
  for (const Case& c : cases) {
    // All rows share one fake, so its counters start again at zero for each row.
    fake.accessibility_prompts = fake.listen_requests = 0;
    opened.opened.clear();
    request_permission(c.name);
    EXPECT_EQ(fake.accessibility_prompts, c.prompts) << c.name;
    EXPECT_EQ(fake.listen_requests, c.listen_requests) << c.name;
    EXPECT_EQ(opened.opened, c.opened) << c.name;
  }
  // Granted input monitoring opens nothing.
  fake.grants_listen_access = true;
  opened.opened.clear();
  request_permission("input");
  EXPECT_TRUE(opened.opened.empty());
}

TEST_F(DesktopTest, AutomationModeReachesNothing) {
  ::setenv("TELSO_AGENT", "", 1);
  request_permission("ax");
  request_permission("mic");
  play_sound("Tink");
  reveal_in_finder("/tmp/notes.md");
  EXPECT_EQ(fake.accessibility_prompts, 0);
  EXPECT_TRUE(opened.opened.empty());
  EXPECT_TRUE(fake.sounds.empty());
  EXPECT_TRUE(fake.revealed.empty());
  ::unsetenv("TELSO_AGENT");
  // The same calls now get through, so the silence above came from the variable, and it is looked
  // up again after a change.
  play_sound("Tink");
  reveal_in_finder("/tmp/notes.md");
  EXPECT_EQ(fake.sounds, std::vector<std::string>{"Tink"});
  EXPECT_EQ(fake.revealed, std::vector<std::string>{"/tmp/notes.md"});
}

TEST_F(DesktopTest, InputDevicesLeaveOutWhatCannotRecord) {
  // Gives every device input streams, so a row is left out only for its own name or uid or for a
  // flag changed below.
  auto device = [](std::uint32_t id, std::optional<std::string> name,
                   std::optional<std::string> uid) {
    AudioDeviceRecord r;
    r.id = id;
    r.has_input_streams = true;
    r.name = std::move(name);
    r.uid = std::move(uid);
    r.transport = 0x75736220;
    return r;
  };
  fake.devices = {device(1, "Built-in", "builtin"),
                  device(2, "Speakers", "spk"),
                  device(3, "Gone", "gone"),
                  device(4, "Hidden", "hid"),
                  device(5, std::nullopt, "noname"),
                  device(6, "No uid", ""),
                  device(7, std::string(kCallCaptureDeviceName), "capture"),
                  device(8, "USB Mic", "usb")};
  // Indexes are one less than ids: device 2 loses its input streams, 3 is dead and 4 is hidden.
  // Devices 5, 6 and 7 drop out by name or uid alone, which leaves 1 and 8.
  fake.devices[1].has_input_streams = false;
  fake.devices[2].alive = false;
  fake.devices[3].hidden = true;
  fake.devices[7].running_somewhere = true;
  // This is a device id, not an index, so it picks the USB microphone.
  fake.default_device = 8;
  const std::vector<InputDevice> devices = list_input_devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0], (InputDevice{"builtin", "Built-in", 1, 0x75736220, false, false}));
  EXPECT_EQ(devices[1], (InputDevice{"usb", "USB Mic", 8, 0x75736220, true, true}));
}

TEST(LinuxDesktop, WhatIsTrueHere) {
  Desktop& d = system_desktop();
  EXPECT_EQ(d.frontmost_application(), std::nullopt);
  EXPECT_EQ(d.permission_status(), (PermissionStatus{true, false, false}));
  EXPECT_FALSE(d.request_listen_access());
  EXPECT_TRUE(d.audio_devices().empty());
  EXPECT_TRUE(d.audio_processes().empty());
}

}  // namespace
}  // namespace platform
