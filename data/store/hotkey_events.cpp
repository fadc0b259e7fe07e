/*
 * Drives the dictation state machine from hot-key events. A press moves Idle to Listening, and the
 * release either finishes the dictation, cancels it as a tap, or on a second quick tap switches to
 * HandsFree, which the next press finishes. The handlers change the store and queue speech
 * commands for later instead of running recognition themselves. With a supplied text, or in
 * automation mode, finishing routes the argument directly. The monitor callback applies native
 * events under the store's lock.
 */
#include "data/store/hotkey_events.h"

#include "data/model/dictionary_text.h"
#include "data/store/voice_router.h"
#include "data/voice/desktop_steps.h"
#include "platform/automation_mode.h"
#include "platform/globe_key.h"
#include "platform/workspace.h"

namespace sonvale {
namespace {

// Automation mode queues nothing, so callers need no check of their own.
void queue_speech(SonvaleStore& store, SpeechCommand::Kind kind) {
  if (platform::is_automation_mode()) return;
  SpeechCommand command{kind, {}};
  if (kind == SpeechCommand::Kind::StartDictation) {
    // The dictionary is parsed at each start, so an edited setting applies from the next
    // dictation.
    command.vocabulary = DictionaryText::parse(store.settings.dictionary_text).terms;
  }
  store.speech_commands.push_back(std::move(command));
}

void monitor(SonvaleStore& store, bool active) {
  native_steps().update_hotkey_monitor(hotkey_name(store.settings.hotkey), active);
}

void sound(SonvaleStore& store, std::string_view name) {
  if (store.settings.play_sounds) native_steps().play_sound(name);
}

void start(SonvaleStore& store, std::string_view argument, std::int64_t unix_ms) {
  store.notice.reset();
  store.splash_visible = false;
  store.mode = DictationMode::Listening;
  store.input_level = 0.35;
  store.command_mode = false;
  store.hotkey_press_ms = unix_ms;
  // A non-empty argument already is the spoken text, so neither an insertion target nor a speech
  // session is needed.
  if (!platform::is_automation_mode() && argument.empty()) {
    const platform::InsertionContext context = native_steps().capture_insertion_context();
    store.dictation_target = DictationTarget{context.bundle_id, context.app_name,
                                             context.text_before_caret, context.secure};
    queue_speech(store, SpeechCommand::Kind::StartDictation);
  }
  sound(store, "Tink");
  monitor(store, true);
}

// Either routes the given text at once, or moves to Processing and leaves the recognised text to
// arrive through the queued command.
void finish(SonvaleStore& store, std::string_view argument, CfDate now) {
  if (platform::is_automation_mode() || !argument.empty()) {
    route_utterance(store, argument, now);
    return;
  }
  store.mode = DictationMode::Processing;
  store.input_level = 0;
  sound(store, "Pop");
  monitor(store, false);
  queue_speech(store, SpeechCommand::Kind::FinishDictation);
}

void cancel(SonvaleStore& store) {
  store.mode = DictationMode::Idle;
  store.dictation_text.clear();
  store.command_mode = false;
  store.dictation_target.reset();
  queue_speech(store, SpeechCommand::Kind::CancelDictation);
  monitor(store, false);
}

void release(SonvaleStore& store, std::string_view argument, std::int64_t unix_ms, CfDate now) {
  // Without a recorded press time the release cannot be a tap and is treated as the end of a hold.
  const bool tap =
      argument.empty() && store.hotkey_press_ms && unix_ms - *store.hotkey_press_ms < kHotkeyTapMs;
  if (!tap) return finish(store, argument, now);
  // Measured from release to release. Press 0, release 200 is a tap and cancels. Press 400,
  // release 600 is again a tap (200 < 300), and 600 - 200 = 400 is within 500, so the session
  // becomes hands-free.
  const bool double_tap =
      store.hotkey_last_tap_ms && unix_ms - *store.hotkey_last_tap_ms <= kHotkeyDoubleTapMs;
  store.hotkey_last_tap_ms = unix_ms;
  if (double_tap) {
    // The session begun by this second press keeps running, so nothing is queued or cancelled.
    store.mode = DictationMode::HandsFree;
    return;
  }
  cancel(store);
}

std::int64_t unix_now_ms() {
  return static_cast<std::int64_t>(CfDate::now().unix_millis());
}

}  // namespace

void apply_hotkey_event(SonvaleStore& store, std::string_view name, std::string_view argument,
                        std::int64_t unix_ms, CfDate now) {
  // Read once, so that the tests below judge the mode from before the event, whatever the handlers
  // change.
  const DictationMode mode = store.mode;
  if (name == "press") {
    if (mode == DictationMode::Idle) start(store, argument, unix_ms);
    if (mode == DictationMode::HandsFree) finish(store, argument, now);
  } else if (name == "release") {
    // The release that follows a press ending a hands-free session finds the mode no longer
    // Listening and must do nothing.
    if (mode == DictationMode::Listening) release(store, argument, unix_ms, now);
  } else if (name == "finish") {
    finish(store, argument, now);
  } else if (name == "command") {
    if (mode == DictationMode::Listening || mode == DictationMode::HandsFree) {
      store.command_mode = true;
    }
  } else if (name == "escape") {
    if (mode != DictationMode::Idle) cancel(store);
  } else if (name == "chord") {
    // Unlike escape, a chord leaves a hands-free session running.
    if (mode == DictationMode::Listening) cancel(store);
  }
  store.publish_hud();
}

support::Status<std::string> apply_fn_emoji_picker(const SonvaleStore& store,
                                                   std::string_view argument) {
  if (store.settings.hotkey != Hotkey::Fn) {
    return support::Err{std::string("Select fn as the hotkey first.")};
  }
  // Any argument other than "true" selects the do-nothing action.
  const std::uint8_t wanted =
      argument == "true" ? platform::kGlobeEmojiPicker : platform::kGlobeDoesNothing;
  if (!platform::set_globe_key_mode(wanted)) {
    (void)platform::open_url(platform::kKeyboardSettingsUrl);
    return support::Err{std::string("Choose the Globe key action in Keyboard settings.")};
  }
  return support::Unit{};
}

platform::HotkeyCallback hotkey_callback(StoreHandles handles) {
  return [handles](platform::NativeHotkeyEvent event, std::int64_t tap_ms) {
    // Tap and double-tap lengths are differences between these events' times, so they use the time
    // reported with the event, not the time it is handled.
    const bool timed = event == platform::NativeHotkeyEvent::Press ||
                       event == platform::NativeHotkeyEvent::Release;
    const std::int64_t ms = timed ? tap_ms : unix_now_ms();
    auto applied = with_store(*handles.slot, [&](SonvaleStore& store) {
      apply_hotkey_event(store, platform::hotkey_event_name(event), "", ms, CfDate::now());
      return true;
    });
    // A store that is not initialised still moves the counter; other errors leave it alone.
    if (applied.ok() || applied.error() == kStoreNotInitialized) ++*handles.revision;
  };
}

}  // namespace sonvale
