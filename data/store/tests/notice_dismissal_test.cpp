/*
 * Checks how long a notice stays up and whether its timer removes it once that time has passed.
 * The fixture keeps a store in private handles, routes main-queue work into a manual queue and
 * replaces the timer's sleep with a wait on a gate. A case schedules the timer, changes the store
 * under the same lock, opens the gate and waits for the timer thread to let go of its sleep
 * function, so no case waits for real seconds.
 */
#include "data/store/notice_dismissal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "data/agents/testing/fake_programs.h"
#include "platform/main_queue.h"

namespace sonvale {
namespace {

using namespace std::chrono_literals;
using sonvale::testing::ScopedEnv;

Notice notice(std::string kind, std::string message) {
  Notice n;
  n.kind = std::move(kind);
  n.message = std::move(message);
  return n;
}

// A learned undo doubles the 4 s of a plain notice although its kind is still "done". A command,
// items or edit text gives no delay at all, so such a notice stays until something else removes
// it.
TEST(NoticeDismissalDelay, ByWhatTheNoticeOffers) {
  Notice learned = notice("done", "Learned");
  learned.learned = LearnedUndo{"stash page", "Bookmark Page", "/a.json", {}, {}};
  Notice command = notice("done", "Offer");
  command.command = Lesson{"save", "File", VoiceAction{}};
  Notice items = notice("done", "Pick");
  items.items = {"one"};
  Notice edit = notice("done", "Edit");
  edit.edit_text = "text";
  struct Case {
    const char* name;
    Notice notice;
    std::optional<std::chrono::milliseconds> delay;
  };
  const Case cases[] = {
      {"update", notice("update", "v"), 8s}, {"learned", learned, 8s},
      {"plain", notice("error", "e"), 4s},   {"command", command, std::nullopt},
      {"items", items, std::nullopt},        {"edit", edit, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(notice_dismissal_delay(c.notice), c.delay) << c.name;
}

// The timer's sleep is handed to the test, which lets it end when the store
// is set up the way the case wants.
class NoticeTimerTest : public ::testing::Test {
 protected:
  NoticeTimerTest() : agent_("TELSO_AGENT", std::nullopt), handles_(new_store_handles()) {
    previous_ = platform::set_main_queue(&queue_);
    SonvaleStore store = SonvaleStore::create();
    store.notice = notice("error", "Speech failed");
    **handles_.slot->lock() = std::move(store);
  }
  // The destructor body runs before queue_ is destroyed, so the global queue pointer never refers
  // to a dead object.
  ~NoticeTimerTest() override { platform::set_main_queue(previous_); }

  // Schedules under the lock, changes the store, then lets the timer end and
  // waits until its thread has finished (the sleep function it owns is
  // released with it).
  bool dismissed_after(void (*change)(SonvaleStore&)) {
    auto gate = std::make_shared<Gate>();
    std::weak_ptr<Gate> thread_alive = gate;
    {
      auto locked = handles_.slot->lock();
      schedule_notice_dismissal(***locked, handles_, [gate](std::chrono::milliseconds d) {
        EXPECT_EQ(d, 4s);
        std::unique_lock<std::mutex> lock(gate->mutex);
        // The predicate makes the wait return at once if the gate was opened before the timer
        // thread got here.
        gate->cv.wait(lock, [&] { return gate->open; });
      });
      change(***locked);
    }
    {
      std::lock_guard<std::mutex> lock(gate->mutex);
      gate->open = true;
    }
    gate->cv.notify_all();
    // The test's own reference must go too, otherwise thread_alive could not expire.
    gate.reset();
    // Polls for about 20 s at least before giving up, so a stuck timer fails the test instead of
    // hanging it.
    for (int i = 0; i < 20000 && !thread_alive.expired(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(thread_alive.expired());
    auto locked = handles_.slot->lock();
    return !(**locked)->notice.has_value();
  }

  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
  };

  ScopedEnv agent_;
  StoreHandles handles_;
  platform::ManualMainQueue queue_;
  platform::MainQueue* previous_ = nullptr;
};

TEST_F(NoticeTimerTest, RemovesAnUntouchedNotice) {
  EXPECT_TRUE(dismissed_after([](SonvaleStore&) {}));
  EXPECT_EQ(handles_.revision->load(), 1u);
  EXPECT_EQ(queue_.pending(), 2u);
}

// The kind changes from "error" to "done" while the message stays, so it is the message that
// identifies the notice to the timer.
TEST_F(NoticeTimerTest, ReplacedWithTheSameMessageIsStillRemoved) {
  EXPECT_TRUE(dismissed_after([](SonvaleStore& s) { s.notice = notice("done", "Speech failed"); }));
}

TEST_F(NoticeTimerTest, StaysWhenTheUserIsBusyWithIt) {
  struct Case {
    const char* name;
    void (*change)(SonvaleStore&);
  };
  const Case cases[] = {
      {"other message", [](SonvaleStore& s) { s.notice = notice("error", "Other"); }},
      {"hovered", [](SonvaleStore& s) { s.hud_hovered = true; }},
      {"listening", [](SonvaleStore& s) { s.mode = DictationMode::Listening; }},
      {"hot key pressed", [](SonvaleStore& s) { s.hotkey_press_ms = 1234; }},
  };
  for (const auto& c : cases) {
    {
      // A refused dismissal leaves its change in place, so all four fields are put back before the
      // next case.
      auto locked = handles_.slot->lock();
      SonvaleStore& s = ***locked;
      s.notice = notice("error", "Speech failed");
      s.hud_hovered = false;
      s.mode = DictationMode::Idle;
      s.hotkey_press_ms.reset();
    }
    EXPECT_FALSE(dismissed_after(c.change)) << c.name;
  }
  // Four timers ended without removing anything, and none of them raised the revision.
  EXPECT_EQ(handles_.revision->load(), 0u);
}

TEST_F(NoticeTimerTest, NothingIsStartedForANoticeThatStays) {
  auto locked = handles_.slot->lock();
  (**locked)->notice->items = {"a"};
  bool started = false;
  schedule_notice_dismissal(***locked, handles_,
                            [&](std::chrono::milliseconds) { started = true; });
  (**locked)->notice.reset();
  schedule_notice_dismissal(***locked, handles_,
                            [&](std::chrono::milliseconds) { started = true; });
  // Gives a thread started by mistake time to call its sleep function.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(started);
}

}  // namespace
}  // namespace sonvale
