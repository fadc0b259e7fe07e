// The plan's timers as session state: one TimerSlot per declared timer, and
// the TimerUpdate records a committed turn hands back to install.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "plan/value.h"
#include "support/check.h"

namespace telso {

struct TimerSlot {
  Value payload;
  double due = 0;   // plan-clock ms; not finite: not scheduled
  double base = 0;  // where a frame-paced timer counts its frames from
  std::uint64_t fire_count = 0;
  bool armed = false;  // only armed slots with a finite due time can be next
  bool pending = false;
  // The turn machinery's own: re-arm from the firing time rather than the due time.
  bool restart_from_now = false;
};

struct TimerUpdate {
  // None is the end mark: the updates after it are dropped unread.
  std::optional<Value> payload;
  std::uint64_t timer = 0;
  double due = 0;
  double base = 0;
  std::uint64_t fire_count = 0;
  bool armed = false;
};

// Installs a committed turn's updates in order, up to the end mark.
inline void apply_timer_updates(std::vector<TimerSlot>& slots, std::vector<TimerUpdate> updates) {
  for (auto& update : updates) {
    if (!update.payload) break;
    support::expect(update.timer < slots.size(), "timer index below the slot count");
    TimerSlot& slot = slots[update.timer];
    slot.armed = update.armed;
    slot.payload = std::move(*update.payload);
    slot.due = update.due;
    slot.base = update.base;
    slot.fire_count = update.fire_count;
    slot.pending = false;
  }
}

}  // namespace telso
