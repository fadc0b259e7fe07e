/*
 * Turns keyboard events into hotkey reports for one chosen modifier key. The first start call
 * creates shared settings and a thread that offers a HotkeyTap to the event source; later start
 * and update calls only change those settings, which the tap reads as events arrive. One mutex
 * guards the pointer to the settings, the other their contents.
 */
#include "platform/hotkey_monitor.h"

#include <chrono>
#include <optional>
#include <thread>

#include "support/named_thread.h"

namespace platform {
namespace {

// Its false answer keeps the monitor thread retrying every two seconds.
class NoEventTaps final : public EventTapSource {
 public:
  bool run(HotkeyTap&) override { return false; }
};

std::mutex g_monitor_mutex;
std::shared_ptr<TapShared> g_shared;

std::int64_t unix_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

const char* hotkey_event_name(NativeHotkeyEvent event) {
  switch (event) {
    case NativeHotkeyEvent::Press:
      return "press";
    case NativeHotkeyEvent::Release:
      return "release";
    case NativeHotkeyEvent::Chord:
      return "chord";
    case NativeHotkeyEvent::Command:
      return "command";
    case NativeHotkeyEvent::Escape:
      return "escape";
  }
  return "escape";
}

std::uint16_t hotkey_key_code(HotkeyKind kind) {
  switch (kind) {
    case HotkeyKind::Fn:
      return 63;
    case HotkeyKind::RightOption:
      return 61;
    case HotkeyKind::RightCommand:
      return 54;
  }
  return 63;
}

std::uint64_t hotkey_flag(HotkeyKind kind) {
  switch (kind) {
    case HotkeyKind::Fn:
      return 0x800000;
    case HotkeyKind::RightOption:
      return 0x40;
    case HotkeyKind::RightCommand:
      return 0x10;
  }
  return 0x800000;
}

HotkeyTap::HotkeyTap(std::shared_ptr<TapShared> shared, std::function<std::int64_t()> now_ms)
    : shared_(std::move(shared)), now_ms_(now_ms ? std::move(now_ms) : unix_now_ms) {}

TapAnswer HotkeyTap::handle(const TapEvent& event) {
  using Type = TapEvent::Type;
  reenable_ = false;
  if (event.type == Type::DisabledByTimeout || event.type == Type::DisabledByUserInput) {
    reenable_ = true;
    return TapAnswer::Pass;
  }
  // Copied under the lock and used after it is released, so the callback may itself call
  // update_hotkey_monitor. The shared pointer keeps the function alive if a new start replaces it
  // meanwhile.
  std::shared_ptr<HotkeyCallback> callback;
  HotkeyKind kind;
  bool active;
  {
    std::lock_guard lock(shared_->mutex);
    callback = shared_->callback;
    kind = shared_->kind;
    active = shared_->active;
  }
  auto report = [&](NativeHotkeyEvent e, std::int64_t ms) {
    if (callback && *callback) (*callback)(e, ms);
  };
  if (event.type == Type::KeyDown) {
    // Tested before the chord case, so an Escape that is dropped is not also reported as a chord.
    if (event.key_code == kEscapeKeyCode && active) {
      report(NativeHotkeyEvent::Escape, now_ms_());
      return TapAnswer::Drop;
    }
    if (held_) report(NativeHotkeyEvent::Chord, now_ms_());
    return TapAnswer::Pass;
  }
  if (event.key_code == hotkey_key_code(kind)) {
    // The flag gives the direction: for RightOption, key code 61 with 0x40 set is a press, and
    // without it a release.
    const bool pressed = (event.flags & hotkey_flag(kind)) != 0;
    // A repeated event with an unchanged state reports nothing.
    if (pressed != held_) {
      held_ = pressed;
      command_sent_ = false;
      report(pressed ? NativeHotkeyEvent::Press : NativeHotkeyEvent::Release, now_ms_());
    }
  }
  // Command is reported once per hold. If Control is already down when the hotkey goes down, the
  // same event reports Press and then Command.
  if (held_ && (event.flags & kControlFlag) != 0 && !command_sent_) {
    command_sent_ = true;
    report(NativeHotkeyEvent::Command, now_ms_());
  }
  return TapAnswer::Pass;
}

EventTapSource& system_event_taps() {
  static NoEventTaps taps;
  return taps;
}

// The thread keeps a reference to `taps`, which must outlive it. A later call replaces the
// callback and kind but ignores its `taps` and leaves `active` as it was.
void start_hotkey_monitor(HotkeyCallback callback, HotkeyKind kind, EventTapSource& taps) {
  std::lock_guard lock(g_monitor_mutex);
  auto shared_callback = std::make_shared<HotkeyCallback>(std::move(callback));
  if (g_shared) {
    std::lock_guard shared_lock(g_shared->mutex);
    g_shared->callback = std::move(shared_callback);
    g_shared->kind = kind;
    return;
  }
  g_shared = std::make_shared<TapShared>();
  g_shared->callback = std::move(shared_callback);
  g_shared->kind = kind;
  std::shared_ptr<TapShared> shared = g_shared;
  auto thread = support::start_named_thread("studio.quenlit.sonvale.hotkey", [shared, &taps] {
    // Made outside the loop, so one tap and its held state serve every attempt.
    HotkeyTap tap(shared, nullptr);
    // Without the permission no tap can be made; it may be granted later.
    while (!taps.run(tap)) std::this_thread::sleep_for(std::chrono::seconds(2));
  });
  if (thread.ok()) thread->detach();
}

void update_hotkey_monitor(HotkeyKind kind, bool active) {
  std::shared_ptr<TapShared> shared;
  {
    std::lock_guard lock(g_monitor_mutex);
    shared = g_shared;
  }
  // An update before the first start is dropped, not remembered.
  if (!shared) return;
  std::lock_guard lock(shared->mutex);
  shared->kind = kind;
  shared->active = active;
}

}  // namespace platform
