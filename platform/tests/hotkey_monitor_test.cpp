/*
 * Drives the hotkey tap with hand-made key events and compares the reports that reach its
 * callback. Kind, session flag and callback sit in a shared block that the tests change between
 * events, and the tap acts on the new values.
 */
#include "platform/hotkey_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using Type = TapEvent::Type;

// The clock moves on by one per reading, so the consecutive numbers show that events without a
// report use no reading. Both lambdas capture `this`, so a Recorder must not be copied or moved.
struct Recorder {
  std::shared_ptr<TapShared> shared = std::make_shared<TapShared>();
  std::vector<std::string> reports;
  std::int64_t clock = 1000;
  HotkeyTap tap{shared, [this] { return clock++; }};

  Recorder() {
    shared->callback =
        std::make_shared<HotkeyCallback>([this](NativeHotkeyEvent e, std::int64_t ms) {
          reports.push_back(std::string(hotkey_event_name(e)) + "@" + std::to_string(ms));
        });
  }
  TapAnswer flags(std::uint16_t code, std::uint64_t flags) {
    return tap.handle({Type::FlagsChanged, code, flags});
  }
  TapAnswer key(std::uint16_t code) { return tap.handle({Type::KeyDown, code, 0}); }
};

TEST(HotkeyTap, PressChordCommandRelease) {
  Recorder r;
  EXPECT_EQ(r.flags(63, 0x800000), TapAnswer::Pass);
  EXPECT_EQ(r.flags(63, 0x800000), TapAnswer::Pass);  // same state again: nothing
  EXPECT_EQ(r.key(0), TapAnswer::Pass);               // the letter still reaches the app
  r.flags(59, 0x800000 | kControlFlag);
  r.flags(59, 0x800000);
  r.flags(59, 0x800000 | kControlFlag);  // a second Control in the same hold: nothing
  // The hold ends because 0x800000 is gone from the flags, even though Control is still down.
  r.flags(63, kControlFlag);
  r.key(0);  // not held: no chord
  EXPECT_EQ(r.reports,
            (std::vector<std::string>{"press@1000", "chord@1001", "command@1002", "release@1003"}));
}

TEST(HotkeyTap, EscapeOnlyDuringASession) {
  Recorder r;
  EXPECT_EQ(r.key(kEscapeKeyCode), TapAnswer::Pass);
  EXPECT_TRUE(r.reports.empty());
  r.shared->active = true;
  // Drop, unlike Pass, keeps the key from the application.
  EXPECT_EQ(r.key(kEscapeKeyCode), TapAnswer::Drop);
  EXPECT_EQ(r.reports, std::vector<std::string>{"escape@1000"});
}

TEST(HotkeyTap, KindChangeAndReenable) {
  Recorder r;
  r.shared->kind = HotkeyKind::RightOption;
  // Key 63 means nothing while another kind is chosen.
  r.flags(63, 0x800000);
  EXPECT_TRUE(r.reports.empty());
  r.flags(61, 0x40);
  r.flags(61, 0);
  r.shared->kind = HotkeyKind::RightCommand;
  r.flags(54, 0x10);
  EXPECT_EQ(r.reports, (std::vector<std::string>{"press@1000", "release@1001", "press@1002"}));
  EXPECT_EQ(r.tap.handle({Type::DisabledByTimeout, 0, 0}), TapAnswer::Pass);
  EXPECT_TRUE(r.tap.reenable_requested());
}

}  // namespace
}  // namespace platform
