// The native calls that load the screens' records: "loadSnapshot" (the home
// model) and "loadMeetingDetail" (one meeting's detail).
#pragma once

#include <span>
#include <string>

#include "data/store/store_slot.h"
#include "plan/value.h"
#include "support/result.h"

namespace sonvale {

// The first argument, when a number, is the time in Unix milliseconds (else
// 0: now). Fails with "store lock poisoned" or "store not initialized".
support::Result<telso::Value, std::string> load_snapshot(StoreSlot& slot,
                                                         std::span<const telso::Value> arguments);

// The first argument is the meeting reference (a text; anything else counts
// as empty), the second, when a number, the time in Unix milliseconds.
support::Result<telso::Value, std::string> load_meeting_detail(
    StoreSlot& slot, std::span<const telso::Value> arguments);

}  // namespace sonvale
