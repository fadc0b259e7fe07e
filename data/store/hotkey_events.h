// The global hot key's reports applied to the store: starting, finishing
// and cancelling a dictation, hands-free mode and command mode.
#pragma once

#include <cstdint>
#include <string_view>

#include "data/model/cf_date.h"
#include "data/store/store.h"
#include "data/store/store_slot.h"
#include "platform/hotkey_monitor.h"
#include "support/result.h"

namespace sonvale {

// A hold shorter than this is a tap; two taps this close make hands-free.
inline constexpr std::int64_t kHotkeyTapMs = 300;
inline constexpr std::int64_t kHotkeyDoubleTapMs = 500;

// Applies the store action "hotkey_event": `name` is "press", "release",
// "chord", "command", "escape" or "finish"; a non-empty `argument` is the
// text to route when the session finishes (no speech session is used);
// `unix_ms` is the event's time. Ends by publishing the HUD. The caller
// holds the store lock.
void apply_hotkey_event(SonvaleStore& store, std::string_view name, std::string_view argument,
                        std::int64_t unix_ms, CfDate now);

// The store action "fn_emoji_picker": with the fn hot key, "true" asks for
// the Globe key to show the emoji picker and "false" for it to do nothing.
// Errors: "Select fn as the hotkey first."; when the change cannot even be
// asked for (automation mode), the Keyboard settings open and the error is
// "Choose the Globe key action in Keyboard settings.".
support::Status<std::string> apply_fn_emoji_picker(const SonvaleStore& store,
                                                   std::string_view argument);

// The receiver of the hot-key monitor's reports: each is applied to the
// store in the slot (when it is open) under its lock, with the tap's time
// for press and release and the current time for the others; then the
// revision counter moves on. A poisoned lock drops the report.
platform::HotkeyCallback hotkey_callback(StoreHandles handles);

}  // namespace sonvale
