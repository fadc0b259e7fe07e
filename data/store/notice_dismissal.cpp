/*
 * Takes a notice down after a delay that depends on what it offers. The thread sleeps without the
 * store lock, holding copies of the message and of the last hot key press, then compares both with
 * the store under the lock.
 */
#include "data/store/notice_dismissal.h"

#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace sonvale {

std::optional<std::chrono::milliseconds> notice_dismissal_delay(const Notice& notice) {
  using std::chrono::seconds;
  // Tested first, so a notice with something to undo goes after 8 seconds even if it also carries
  // a command.
  if (notice.kind == "update" || notice.learned) return seconds(8);
  if (!notice.command && !notice.edit_text && notice.items.empty()) return seconds(4);
  return std::nullopt;
}

void schedule_notice_dismissal(const SonvaleStore& store, const StoreHandles& handles,
                               NoticeSleep sleep) {
  if (!store.notice) return;
  auto delay = notice_dismissal_delay(*store.notice);
  if (!delay) return;
  if (!sleep) sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  auto body = [handles, delay = *delay, sleep = std::move(sleep),
               press_mark = store.hotkey_press_ms, message = store.notice->message] {
    sleep(delay);
    bool removed = false;
    {
      auto locked = handles.slot->lock();
      if (!locked.ok() || !(*locked)->has_value()) return;
      SonvaleStore& now = **(*locked);
      // Checked just once: a notice hovered at this moment stays, as no new timer is started here.
      if (now.mode == DictationMode::Idle && !now.hud_hovered &&
          now.hotkey_press_ms == press_mark && now.notice && now.notice->message == message) {
        now.notice.reset();
        now.publish_hud();
        removed = true;
      }
    }
    if (removed) handles.revision->fetch_add(1);
  };
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    // Without a timer the notice stays until the user or the next notice
    // replaces it.
  }
}

}  // namespace sonvale
