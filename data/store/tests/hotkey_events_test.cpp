/*
 * Feeds timed hotkey events to a store and checks the resulting mode, queued speech commands,
 * captured target and calls to the native layer. Most gesture tests go through run, which hands
 * events straight to the store with explicit millisecond times. The tap test takes the longer path
 * from raw key flags through HotkeyTap and its callback into a store behind a lock. Sounds,
 * monitoring and context capture land in a fake that replaces the process-wide native steps, so it
 * has to be put back after each test.
 */
#include "data/store/hotkey_events.h"

#include <gtest/gtest.h>

#include "data/store/testing/store_fixtures.h"
#include "data/voice/desktop_steps.h"
#include "platform/main_queue.h"
#include "platform/testing/fake_native_steps.h"

namespace sonvale {
namespace {

using Kind = SpeechCommand::Kind;

struct Event {
  const char* name;
  std::int64_t ms;
  // Empty for a plain key event. Text here takes the direct route, which skips context capture and
  // speech commands.
  const char* argument = "";
};

class HotkeyEvents : public testing::StoreDirTest {
 protected:
  // Installs the fake globally and keeps the earlier pointer. The destructor puts that pointer
  // back, otherwise later code would call into a destroyed fake.
  HotkeyEvents() : previous_(set_native_steps(&native_)) {
    store_ = SonvaleStore::create();
    store_.settings.play_sounds = true;
    store_.settings.dictionary_text = "Sonvale\nKubernetes";
    native_.context = platform::InsertionContext{"Editor", "com.example.editor", "Hello", false};
  }
  ~HotkeyEvents() override { set_native_steps(previous_); }

  void run(const std::vector<Event>& events) {
    // The date is fixed at 0, so hold and tap lengths in these tests come from the millisecond
    // values alone.
    for (const Event& e : events) apply_hotkey_event(store_, e.name, e.argument, e.ms, CfDate{0});
  }
  std::vector<Kind> speech() const {
    std::vector<Kind> kinds;
    for (const SpeechCommand& c : store_.speech_commands) kinds.push_back(c.kind);
    return kinds;
  }

  platform::FakeNativeSteps native_;
  SonvaleStore store_;

 private:
  platform::NativeSteps* previous_;
};

// The first two cases pin the boundary between a hold and a tap: 1300 - 1000 = 300 ms finishes the
// dictation, 299 ms cancels it. A second tap that starts 300 ms after the first press keeps
// listening until the next press, while one that starts 700 ms after it is just another cancelled
// tap.
TEST_F(HotkeyEvents, HoldsTapsAndCancels) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    DictationMode mode;
    std::vector<Kind> speech;
    std::vector<std::string> sounds;
    // Expected monitor switches in order: true when a dictation starts, false when it finishes or
    // is cancelled. A double tap therefore reads true, false, true, and the finishing press adds
    // the last false.
    std::vector<bool> monitor;
    bool command_mode = false;
  };
  const std::vector<Case> cases = {
      {"hold",
       {{"press", 1000}, {"release", 1300}},
       DictationMode::Processing,
       {Kind::StartDictation, Kind::FinishDictation},
       {"Tink", "Pop"},
       {true, false}},
      {"tap",
       {{"press", 1000}, {"release", 1299}},
       DictationMode::Idle,
       {Kind::StartDictation, Kind::CancelDictation},
       {"Tink"},
       {true, false}},
      {"double tap, then a press finishes",
       {{"press", 1000}, {"release", 1100}, {"press", 1300}, {"release", 1400}, {"press", 5000}},
       DictationMode::Processing,
       {Kind::StartDictation, Kind::CancelDictation, Kind::StartDictation, Kind::FinishDictation},
       {"Tink", "Tink", "Pop"},
       {true, false, true, false}},
      {"taps too far apart",
       {{"press", 1000}, {"release", 1100}, {"press", 1700}, {"release", 1800}},
       DictationMode::Idle,
       {Kind::StartDictation, Kind::CancelDictation, Kind::StartDictation, Kind::CancelDictation},
       {"Tink", "Tink"},
       {true, false, true, false}},
      {"command mode",
       {{"command", 900}, {"press", 1000}, {"command", 1100}},
       DictationMode::Listening,
       {Kind::StartDictation},
       {"Tink"},
       {true},
       true},
      {"chord cancels",
       {{"press", 1000}, {"chord", 1100}, {"release", 2000}},
       DictationMode::Idle,
       {Kind::StartDictation, Kind::CancelDictation},
       {"Tink"},
       {true, false}},
      {"escape cancels, not when idle",
       {{"escape", 900}, {"press", 1000}, {"escape", 1100}},
       DictationMode::Idle,
       {Kind::StartDictation, Kind::CancelDictation},
       {"Tink"},
       {true, false}},
      {"release while idle", {{"release", 1000}}, DictationMode::Idle, {}, {}, {}},
  };
  for (const Case& c : cases) {
    // Gestures depend on earlier presses, so each case needs a new store. That also resets the
    // settings, hence sounds are switched on again, and the fake's records outlive the store and
    // are cleared by hand.
    store_ = SonvaleStore::create();
    store_.settings.play_sounds = true;
    native_.sounds.clear();
    native_.monitor.clear();
    run(c.events);
    EXPECT_EQ(store_.mode, c.mode) << c.what;
    EXPECT_EQ(speech(), c.speech) << c.what;
    EXPECT_EQ(native_.sounds, c.sounds) << c.what;
    EXPECT_EQ(native_.monitor, c.monitor) << c.what;
    EXPECT_EQ(store_.command_mode, c.command_mode) << c.what;
  }
}

TEST_F(HotkeyEvents, APressCapturesTheContextAndQueuesTheVocabulary) {
  // An earlier notice is planted so that the press has something to remove.
  store_.notice = Notice{"done", "Earlier", {}, {}, {}, {}};
  run({{"press", 1000}});
  EXPECT_EQ(store_.notice, std::nullopt);
  EXPECT_FALSE(store_.splash_visible);
  EXPECT_EQ(store_.input_level, 0.35);
  EXPECT_EQ(store_.hotkey_press_ms, 1000);
  EXPECT_EQ(store_.dictation_target,
            (DictationTarget{"com.example.editor", "Editor", "Hello", false}));
  ASSERT_EQ(store_.speech_commands.size(), 1u);
  // The vocabulary is the dictionary text from the fixture, one entry for each of its two lines.
  EXPECT_EQ(store_.speech_commands[0].vocabulary,
            (std::vector<std::string>{"Sonvale", "Kubernetes"}));
  // Partial text is planted so that the escape can be seen to discard it together with the target.
  store_.dictation_text = "partial words";
  run({{"escape", 1100}});
  EXPECT_EQ(store_.dictation_text, "");
  EXPECT_EQ(store_.dictation_target, std::nullopt);
}

TEST_F(HotkeyEvents, AnArgumentOrAutomationRoutesAtOnce) {
  run({{"press", 1000, "typed"}});
  EXPECT_EQ(native_.captures, 0);
  EXPECT_EQ(store_.dictation_target, std::nullopt);
  // A bare release after 1 ms would count as a tap and cancel. With text attached the length does
  // not matter: the text goes to the history and the mode returns to idle.
  run({{"release", 1001, "hello there"}});
  EXPECT_TRUE(store_.speech_commands.empty());
  EXPECT_EQ(store_.mode, DictationMode::Idle);
  ASSERT_FALSE(store_.history.empty());
  EXPECT_EQ(store_.history.front().text, "hello there");

  testing::ScopedEnv agent("TELSO_AGENT", "1");
  // A new store drops the history and mode of the first half, so the checks below see only the
  // events sent under automation.
  store_ = SonvaleStore::create();
  run({{"press", 2000}});
  EXPECT_EQ(store_.dictation_target, std::nullopt);
  run({{"finish", 2100, "second"}});
  EXPECT_TRUE(store_.speech_commands.empty());
}

TEST_F(HotkeyEvents, TapReportsReachTheStoreInTheSlot) {
  StoreHandles handles = new_store_handles();
  auto tap_shared = std::make_shared<platform::TapShared>();
  // The callback is built from the handles, so events reach the store in the slot and leave the
  // fixture's own store_ alone.
  tap_shared->callback = std::make_shared<platform::HotkeyCallback>(hotkey_callback(handles));
  // Captured by reference: assigning a new value before a handle call sets the time of that event.
  std::int64_t clock = 1000;
  platform::HotkeyTap tap(tap_shared, [&] { return clock; });
  using Type = platform::TapEvent::Type;

  // Before the store is open the reports are dropped; the screens still
  // hear of them.
  tap.handle({Type::FlagsChanged, 63, 0x800000});
  EXPECT_EQ(handles.revision->load(), 1u);
  // This release is counted too, which makes two revisions before a store exists. The two events
  // further down bring the total to 4.
  tap.handle({Type::FlagsChanged, 63, 0});

  {
    // The inner block ends the lock before the next event, because the callback has to reach the
    // same slot.
    auto locked = handles.slot->lock();
    ASSERT_TRUE(locked.ok());
    (*locked)->emplace(SonvaleStore::create());
  }
  clock = 5000;
  tap.handle({Type::FlagsChanged, 63, 0x800000});
  // The key was down from 5000 to 6000, and 1000 ms is past the 300 ms tap limit, so this release
  // finishes the dictation.
  clock = 6000;
  tap.handle({Type::FlagsChanged, 63, 0});
  EXPECT_EQ(handles.revision->load(), 4u);
  auto kinds = with_store(*handles.slot, [](SonvaleStore& store) {
    std::vector<Kind> out;
    for (const SpeechCommand& c : store.speech_commands) out.push_back(c.kind);
    return std::make_pair(store.mode, out);
  });
  ASSERT_TRUE(kinds.ok());
  EXPECT_EQ(kinds->first, DictationMode::Processing);
  // Just one start and one finish: the reports dropped earlier are not replayed once the store is
  // there.
  EXPECT_EQ(kinds->second, (std::vector<Kind>{Kind::StartDictation, Kind::FinishDictation}));
}

TEST_F(HotkeyEvents, TheEmojiPickerActionNeedsTheFnKey) {
  platform::ManualMainQueue queue;
  platform::MainQueue* previous = platform::set_main_queue(&queue);
  store_.settings.hotkey = Hotkey::RightOption;
  auto refused = apply_fn_emoji_picker(store_, "true");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Select fn as the hotkey first.");
  // A refusal must not leave a change behind in the queue.
  EXPECT_EQ(queue.pending(), 0u);

  store_.settings.hotkey = Hotkey::Fn;
  EXPECT_TRUE(apply_fn_emoji_picker(store_, "false").ok());
  EXPECT_EQ(queue.pending(), 1u);  // the change waits for the main queue

  testing::ScopedEnv agent("TELSO_AGENT", "1");
  // The hotkey is fn by now, so automation alone causes this refusal, with its own message. The
  // one pending change is still the accepted "false".
  auto automated = apply_fn_emoji_picker(store_, "true");
  ASSERT_FALSE(automated.ok());
  EXPECT_EQ(automated.error(), "Choose the Globe key action in Keyboard settings.");
  EXPECT_EQ(queue.pending(), 1u);
  queue.run_pending();
  platform::set_main_queue(previous);
}

}  // namespace
}  // namespace sonvale
