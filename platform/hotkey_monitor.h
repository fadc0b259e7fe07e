// The global hot key: a tap on the session's keyboard events turns presses
// and releases of one modifier key, and keys pressed while it is held, into
// reports for the application.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

enum class HotkeyKind : std::uint8_t { Fn = 0, RightOption = 1, RightCommand = 2 };

enum class NativeHotkeyEvent : std::uint8_t {
  Press = 0,
  Release = 1,
  Chord = 2,
  Command = 3,
  Escape = 4
};

// "press", "release", "chord", "command", "escape".
const char* hotkey_event_name(NativeHotkeyEvent event);

using HotkeyCallback = std::function<void(NativeHotkeyEvent, std::int64_t unix_ms)>;

// One keyboard event as the tap sees it.
struct TapEvent {
  enum class Type : std::uint8_t { KeyDown, FlagsChanged, DisabledByTimeout, DisabledByUserInput };
  Type type = Type::KeyDown;
  std::uint16_t key_code = 0;
  std::uint64_t flags = 0;
};

enum class TapAnswer : std::uint8_t { Pass, Drop };

inline constexpr std::uint16_t kEscapeKeyCode = 53;
inline constexpr std::uint64_t kControlFlag = 0x40000;
std::uint16_t hotkey_key_code(HotkeyKind kind);
std::uint64_t hotkey_flag(HotkeyKind kind);

// What the application and the tap thread share.
struct TapShared {
  std::mutex mutex;
  std::shared_ptr<HotkeyCallback> callback;
  HotkeyKind kind = HotkeyKind::Fn;
  bool active = false;  // a dictation session runs: Escape is captured
};

// The tap thread's own state and its answer to each event; reports are made
// outside the shared lock.
class HotkeyTap {
 public:
  explicit HotkeyTap(std::shared_ptr<TapShared> shared, std::function<std::int64_t()> now_ms);
  TapAnswer handle(const TapEvent& event);
  // True when the tap must be enabled again (it was disabled by the system).
  bool reenable_requested() const { return reenable_; }

 private:
  std::shared_ptr<TapShared> shared_;
  std::function<std::int64_t()> now_ms_;
  bool held_ = false;
  bool command_sent_ = false;
  bool reenable_ = false;
};

// Where taps come from; creation fails while the permission is missing.
class EventTapSource {
 public:
  virtual ~EventTapSource() = default;
  // Runs the tap's event loop with `tap` and never returns; false at once
  // when no tap could be created.
  virtual bool run(HotkeyTap& tap) = 0;
};

// This machine has no event tap: creation always fails.
EventTapSource& system_event_taps();

// First call: shares {callback, kind} and starts the detached thread
// "studio.quenlit.sonvale.hotkey", which tries to create a tap every 2
// seconds until one runs. Later calls replace the kind and the callback.
void start_hotkey_monitor(HotkeyCallback callback, HotkeyKind kind,
                          EventTapSource& taps = system_event_taps());
// Does nothing before the monitor started.
void update_hotkey_monitor(HotkeyKind kind, bool active);

}  // namespace platform
