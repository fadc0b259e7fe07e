// The timer that takes a notice down after a while, unless the user is
// busy with it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "data/store/notice.h"
#include "data/store/store_slot.h"

namespace sonvale {

// 8 seconds for an update notice or one that can undo a learned phrase,
// 4 seconds for a plain notice, none for one that offers a command, an edit
// or further lines.
std::optional<std::chrono::milliseconds> notice_dismissal_delay(const Notice& notice);

// How the timer waits; tests pass their own.
using NoticeSleep = std::function<void(std::chrono::milliseconds)>;

// Called with the store locked. Starts a thread that waits for the delay
// and then, under the lock, removes the notice (publishing the HUD and
// adding 1 to the revision counter) when dictation is idle, the notice is
// not hovered, the hot key was not pressed meanwhile and the notice on show
// still has the same message.
void schedule_notice_dismissal(const SonvaleStore& store, const StoreHandles& handles,
                               NoticeSleep sleep = {});

}  // namespace sonvale
