/*
 * Tests the life of one speech session, from permission and locale checks to its last text.
 * recognition_core builds the core, spawn_recognition_task starts a scripted task, append_pcm
 * feeds it buffers, and the Recorder keeps the callbacks as strings. A script line's number says
 * how many buffers the task hears first, and "end" lines wait for the end of the audio. Results
 * arrive from other threads, so tests wait for events before reading them. Most use a manual
 * clock; those about finishing deadlines use the system clock.
 */
#include "data/speech/speech_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "data/speech/testing/manual_clock.h"
#include "data/speech/testing/speech_recorder.h"
#include "platform/scripted_speech.h"

namespace sonvale {
namespace {

using namespace std::chrono_literals;

// 160 samples at 16000 Hz are 10 ms of sound. The default value is far above silence: 0.25 x 12 is
// 3, which is held at level 1.0.
platform::AudioPcmBuffer tone(float value = 0.25f, uint32_t n = 160) {
  std::vector<float> s(n, value);
  return *mono_pcm(s.data(), n, 16000);
}

// Polls in real time, whatever clock the session uses: 500 waits of 10 ms give a condition about 5
// s to come true.
template <typename Pred>
bool eventually(Pred pred) {
  for (int i = 0; i < 500; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last look after the final sleep, so a condition met during it still counts.
  return pred();
}

// Keeps a core together with what drives and records it. The core is declared last and so is let
// go first, before the recorder behind its callbacks.
struct Session {
  std::shared_ptr<platform::ScriptedSpeechBackend> backend;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  Recorder recorder;
  std::shared_ptr<SessionCore> core;

  // Without use_clock the session runs on the manual clock member. With SpeechClock::system() that
  // member no longer drives the session, and advancing it has no effect.
  Session(std::string_view script, bool meeting, std::shared_ptr<SpeechClock> use_clock = nullptr)
      : backend(scripted(script)) {
    auto made = recognition_core("en_US", {}, meeting, recorder.callbacks(), backend,
                                 use_clock ? use_clock : clock);
    EXPECT_TRUE(made.ok());
    core = std::move(*made);
  }
  ~Session() {
    // The core is marked stopped before its audio is ended, so a test may leave a task running
    // when it returns.
    core->stopped.store(true);
    stop_session_audio(*core, true);
  }
  size_t started() const { return backend->started_tasks().size(); }
};

// --- recogniser set-up ---

TEST(RecognitionCore, RefusesWithTheSystemMessages) {
  // A value inherited from the environment would change how permission is handled, so it is
  // removed first.
  unsetenv("TELSO_AGENT");
  struct Case {
    const char* script;
    const char* locale;
    std::string_view error;
  };
  // The last row has permission but supports en-US alone, so asking for French fails at the
  // recogniser and not at the permission check.
  const Case cases[] = {
      {"authorization denied", "en-US", speech_message::kNotAuthorized},
      {"authorization restricted", "en-US", speech_message::kNotAuthorized},
      {"locales en-US", "fr_FR", speech_message::kNoRecognizer},
  };
  for (const auto& c : cases) {
    auto made = recognition_core(c.locale, {}, true, {}, scripted(c.script));
    ASSERT_FALSE(made.ok()) << c.script;
    EXPECT_EQ(made.error(), c.error) << c.script;
  }
  // A null backend stands for a system without speech recognition and is refused with its own
  // message.
  auto missing = recognition_core("en-US", {}, true, {}, nullptr);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), speech_message::kFrameworkUnavailable);
}

TEST(RecognitionCore, UndecidedPermissionIsAskedForAndGoesOn) {
  unsetenv("TELSO_AGENT");
  auto backend = scripted("authorization notDetermined");
  EXPECT_TRUE(recognition_core("en-US", {}, true, {}, backend).ok());
  EXPECT_EQ(backend->authorization_requests(), 1);

  // Being set is enough, even with an empty value: the core is still made, but the user is not
  // asked, so the request count stays at 1.
  setenv("TELSO_AGENT", "", 1);
  EXPECT_TRUE(recognition_core("en-US", {}, true, {}, backend).ok());
  EXPECT_EQ(backend->authorization_requests(), 1);
  unsetenv("TELSO_AGENT");
}

// Blank names fall back to en-US, and each underscore becomes a hyphen, so zh_Hant_TW has both
// replaced.
TEST(RecognitionCore, LocaleIdentifiers) {
  EXPECT_EQ(recognizer_locale_identifier(""), "en-US");
  EXPECT_EQ(recognizer_locale_identifier(" \t"), "en-US");
  EXPECT_EQ(recognizer_locale_identifier("en_GB"), "en-GB");
  EXPECT_EQ(recognizer_locale_identifier("zh_Hant_TW"), "zh-Hant-TW");
  auto backend = scripted("");
  ASSERT_TRUE(recognition_core("  ", {}, true, {}, backend).ok());
  ASSERT_TRUE(recognition_core("de_DE", {}, true, {}, backend).ok());
  // The backend must be asked for the converted identifier, not for the text the caller passed in.
  EXPECT_EQ(backend->asked_locales(), (std::vector<std::string>{"en-US", "de-DE"}));
}

// The first 128 of the 200 words are kept in their order, w0 to w127, and the rest are dropped.
TEST(SpawnRecognitionTask, RequestCarriesAtMost128ContextualStrings) {
  auto backend = scripted("");
  std::vector<std::string> words;
  for (int i = 0; i < 200; ++i) words.push_back("w" + std::to_string(i));
  auto core = recognition_core("en-US", words, true, {}, backend);
  ASSERT_TRUE(core.ok());
  spawn_recognition_task(*core, 0);
  auto tasks = backend->started_tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].contextual_strings.size(), 128u);
  EXPECT_EQ(tasks[0].contextual_strings.back(), "w127");
  EXPECT_TRUE(tasks[0].should_report_partial_results);
  EXPECT_TRUE(tasks[0].requires_on_device_recognition);
  EXPECT_TRUE(tasks[0].adds_punctuation);
  (*core)->stopped.store(true);
  // This core is not held by a Session, so the test has to end it itself.
  stop_session_audio(**core, true);
}

// --- retry budget ---

TEST(RetryBudget, RefusesTheThirdQuickRestart) {
  // A restart is quick when it comes less than 3 s after the previous attempt, and a refused
  // attempt counts as one too. At 4500 ms exactly 3000 ms have passed since the refusal at 1500
  // ms, so the count returns to 0. At 7499 ms only 2999 ms have passed, so it rises to 1.
  RetryBudget budget;
  SpeechClock::Instant t0{std::chrono::hours(1)};
  struct Step {
    std::chrono::milliseconds at;
    bool allowed;
    int quick;
  };
  const Step steps[] = {
      {0ms, true, 0},     {500ms, true, 1},  {1000ms, true, 2},
      {1500ms, false, 3}, {4500ms, true, 0},  // 3 s after the refused one: the count starts again
      {7499ms, true, 1},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(budget.allow(t0 + s.at), s.allowed) << s.at.count();
    EXPECT_EQ(budget.quick_restarts, s.quick) << s.at.count();
  }
  // The count stops at 255. If it wrapped round to 0, a task that keeps failing would be allowed
  // to restart again.
  budget.quick_restarts = 255;
  budget.allow(t0 + 7500ms);
  EXPECT_EQ(budget.quick_restarts, 255);
}

// Three tasks fail without any audio; the fourth waits for one buffer. That gives the tests a
// resting point at which they can move the clock or check the count before the last failure.
constexpr std::string_view kFourFailures =
    "task\n0 error Recognition failed\n"
    "task\n0 error Recognition failed\n"
    "task\n0 error Recognition failed\n"
    "task\n1 error Recognition failed\n";

// The clock stands still, so the restarts come at no distance from each other. The first three
// failures are allowed with quick counts 0, 1 and 2, which makes four tasks; the fourth failure
// brings the count to 3 and halts the session.
TEST(Session, TasksEndingEmptyHaltAfterThreeQuickRestarts) {
  Session s(kFourFailures, true);
  spawn_recognition_task(s.core, 0);
  // The buffer must not be appended before the fourth task runs, or it would go to an earlier one.
  ASSERT_TRUE(eventually([&] { return s.started() == 4; }));
  append_pcm(*s.core, tone());
  auto events = s.recorder.wait_for(5);
  ASSERT_EQ(events.size(), 5u);
  // Recorded finals read text, then a bar, then the error; a "-" after the bar means no error.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(events[i], "final:|Recognition failed");
  EXPECT_EQ(events[4], "final:|" + std::string(speech_message::kRepeatedlyStopped));
  EXPECT_TRUE(s.core->halted.load());
  EXPECT_EQ(s.started(), 4u);
}

TEST(Session, AFailureThreeSecondsAfterThePreviousRestartsAgain) {
  Session s(kFourFailures, true);
  spawn_recognition_task(s.core, 0);
  ASSERT_TRUE(eventually([&] { return s.started() == 4; }));
  // Three seconds since the last restart clear the quick count, so the same fourth failure now
  // leads to a fifth task.
  s.clock->advance(3s);
  append_pcm(*s.core, tone());
  ASSERT_TRUE(eventually([&] { return s.started() == 5; }));
  EXPECT_FALSE(s.core->halted.load());
  EXPECT_EQ(s.recorder.wait_for(4).size(), 4u);
}

// The messages differ in case and carry other words around the key phrase, so matching has to
// ignore case and look inside the text. The third start shows that both tasks were replaced.
TEST(Session, CancelAndNoSpeechErrorsEndATaskSilently) {
  Session s("task\n0 error NO SPEECH detected\ntask\n0 error Request was Cancelled\ntask\n", true);
  spawn_recognition_task(s.core, 0);
  ASSERT_TRUE(eventually([&] { return s.started() == 3; }));
  EXPECT_TRUE(s.recorder.events().empty());
}

TEST(Session, MeetingTextGoesOutAsPartialsThenFinalAndTheNextTaskStarts) {
  // The partial comes after the first buffer and the final after the second, hence two calls of
  // append_pcm.
  Session s("task\n1 partial good morning\n2 final good morning all\n", true);
  spawn_recognition_task(s.core, 0);
  append_pcm(*s.core, tone());
  append_pcm(*s.core, tone());
  auto events = s.recorder.wait_for(2);
  EXPECT_EQ(events, (std::vector<std::string>{"partial:good morning", "final:good morning all|-"}));
  EXPECT_TRUE(eventually([&] { return s.started() == 2; }));
}

// A scripted word is start:duration:text. With a start of 0.5 and a duration of 0.25, "hello" is
// reported from base + 0.5 to base + 0.75.
TEST(Session, TimedWordsAreOffsetByTheRequestStart) {
  Session s("task\n1 words 0.5:0.25:hello 1:0.5:world\n", true);
  // Read before the task starts; the manual clock does not move, so it equals the time base of the
  // request.
  double base = s.clock->cf_now();
  spawn_recognition_task(s.core, 0);
  append_pcm(*s.core, tone());
  auto events = s.recorder.wait_for(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "words:" + std::to_string(base + 0.5) + "-" + std::to_string(base + 0.75) +
                           ":hello," + std::to_string(base + 1.0) + "-" +
                           std::to_string(base + 1.5) + ":world,");
}

TEST(Session, FinishTaskWaitsForTheLastResult) {
  Session s("task\n1 partial good\nend final good night\n", true, SpeechClock::system());
  spawn_recognition_task(s.core, 0);
  append_pcm(*s.core, tone());
  s.recorder.wait_for(1);
  // Blocks until the last result is in, which is why the events are read right after it without
  // waiting.
  finish_task(s.core);
  EXPECT_EQ(s.recorder.events(), (std::vector<std::string>{"partial:good", "final:good night|-"}));
  EXPECT_TRUE(s.core->stopped.load());
  EXPECT_TRUE(s.core->final_delivered.load());
}

// --- roll-over ---

// A meeting core with an installed request and no task, so that a check's
// effect can be read before anything runs.
struct IdleMeeting : Session {
  // The time base is set to now, so advancing the clock by some amount gives the request exactly
  // that age.
  IdleMeeting() : Session("", true) {
    std::lock_guard lock(core->buffer_mutex);
    core->buffer.request = std::make_shared<platform::RecognitionRequest>();
    core->buffer.time_base = clock->cf_now();
  }
  bool switch_pending() {
    std::lock_guard lock(core->buffer_mutex);
    return core->buffer.pending_switch.has_value();
  }
};

TEST(StaticRolloverCheck, MeetingRollsOverAtAPauseAfter38sOrAt52s) {
  struct Case {
    std::chrono::milliseconds after;
    bool partial_showing;
    bool voice_just_now;
    bool rolls;
  };
  // From 38 s on, a shown partial or a recent voice holds the roll-over back; at 52 s neither
  // does. The rows just below each limit fix where it begins.
  const Case cases[] = {
      {37900ms, false, false, false}, {38000ms, false, false, true}, {38000ms, true, false, false},
      {38000ms, false, true, false},  {51900ms, true, true, false},  {52000ms, true, true, true},
  };
  for (const auto& c : cases) {
    IdleMeeting m;
    m.clock->advance(c.after);
    if (c.partial_showing) {
      std::lock_guard lock(m.core->buffer_mutex);
      m.core->buffer.partial = "still talking";
    }
    if (c.voice_just_now) {
      std::lock_guard lock(m.core->voice_mutex);
      m.core->last_voice = m.clock->now() - 100ms;
    }
    // This copy keeps the old request alive, so a new one cannot get the same address and look
    // unchanged.
    auto before = m.core->buffer.request;
    static_rollover_check(m.core);
    EXPECT_EQ(m.switch_pending(), c.rolls) << c.after.count();
    EXPECT_EQ(m.core->buffer.request != before, c.rolls) << c.after.count();
    // The check itself only swaps the request and notes the switch; the task for it is started
    // later.
    EXPECT_EQ(m.started(), 0u);
  }
}

TEST(StaticRolloverCheck, APendingSwitchWithoutFinalStartsTheTaskAfter2s) {
  IdleMeeting m;
  double switched = m.clock->cf_now();
  {
    // The lock is released before static_rollover_check runs, as that works on the same buffer.
    std::lock_guard lock(m.core->buffer_mutex);
    m.core->buffer.pending_switch = switched;
  }
  // Exactly 2 s is still too early; the task starts only once more than that has passed.
  m.clock->advance(2000ms);
  static_rollover_check(m.core);
  EXPECT_EQ(m.started(), 0u);
  m.clock->advance(10ms);
  static_rollover_check(m.core);
  EXPECT_EQ(m.started(), 1u);
  std::lock_guard lock(m.core->buffer_mutex);
  EXPECT_FALSE(m.core->buffer.pending_switch);
  // Times are counted from the switch, not from the later start of the task, because audio was
  // already going into the new request from then on.
  EXPECT_EQ(m.core->buffer.time_base, switched);
  EXPECT_EQ(m.core->buffer.generation, 1u);
}

TEST(StaticRolloverCheck, NoAudioIsLostAcrossAMeetingSwitch) {
  // The first task finishes on its own audio; the second hears the buffer
  // appended after the switch, before it even started.
  Session s("task\n1 partial before switch\ntask\n1 partial after switch\n", true);
  spawn_recognition_task(s.core, 0);
  append_pcm(*s.core, tone());
  s.recorder.wait_for(1);
  s.clock->advance(52s);
  // The time of a switch is kept in whole milliseconds, so the expected value is rounded in the
  // same way.
  double switched = std::round(s.clock->cf_now() * 1000) / 1000;
  static_rollover_check(s.core);
  append_pcm(*s.core, tone());
  auto events = s.recorder.wait_for(3);
  EXPECT_EQ(events, (std::vector<std::string>{"partial:before switch", "final:before switch|-",
                                              "partial:after switch"}));
  std::lock_guard lock(s.core->buffer_mutex);
  EXPECT_EQ(s.core->buffer.time_base, switched);
  EXPECT_FALSE(s.core->buffer.pending_switch);
}

// A dictation starts its second task within the check, at 44.9 + 0.1 = 45 s, without waiting for
// the first task's final.
TEST(StaticRolloverCheck, DictationRollsOverAfter45s) {
  Session s("", false);
  spawn_recognition_task(s.core, 0);
  s.clock->advance(44900ms);
  static_rollover_check(s.core);
  EXPECT_EQ(s.started(), 1u);
  s.clock->advance(100ms);
  static_rollover_check(s.core);
  EXPECT_EQ(s.started(), 2u);
}

// --- dictation finishing ---

TEST(Dictation, TheFinalTextIsDeliveredOnce) {
  // The text could come from the recogniser's final or from the finishing thread; the test shows
  // that the two do not both deliver it.
  Session s("task\n1 partial hello there\nend final hello there friend\n", false,
            SpeechClock::system());
  spawn_recognition_task(s.core, 0);
  append_pcm(*s.core, tone());
  s.recorder.wait_for(1);
  finish_dictation(s.core);
  s.recorder.wait_for(2);
  std::this_thread::sleep_for(1s);  // past the finishing thread's deadline
  EXPECT_EQ(s.recorder.events(),
            (std::vector<std::string>{"partial:hello there", "final:hello there friend|-"}));
}

// No task runs, so no final can come. Nothing may be sent at 500 ms, and the committed text
// follows once the deadline has passed.
TEST(Dictation, WithoutAFinalTheBufferedTextIsDeliveredAt800ms) {
  Session s("", false, SpeechClock::system());
  {
    std::lock_guard lock(s.core->buffer_mutex);
    s.core->buffer.committed = "typed so far";
  }
  finish_dictation(s.core);
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(s.recorder.events().empty());
  EXPECT_EQ(s.recorder.wait_for(1), (std::vector<std::string>{"final:typed so far|-"}));
}

TEST(Dictation, AnEmptyDictationReportsOnlyRealErrors) {
  struct Case {
    const char* script;
    const char* final_line;
  };
  // Hearing no speech is normal for an empty dictation and gives an empty final without an error,
  // while a network error is passed on.
  const Case cases[] = {
      {"task\n", "final:|-"},  // ends with the no-speech error
      {"task\nend error Network down\n", "final:|Network down"},
  };
  for (const auto& c : cases) {
    Session s(c.script, false, SpeechClock::system());
    spawn_recognition_task(s.core, 0);
    finish_dictation(s.core);
    EXPECT_EQ(s.recorder.wait_for(1), (std::vector<std::string>{c.final_line})) << c.script;
  }
}

// Text had already been shown as a partial, yet cancelling must not turn it into a final.
TEST(Dictation, ACancelledDictationHasNoFinalText) {
  Session s("task\n1 partial hello\n", false, SpeechClock::system());
  spawn_recognition_task(s.core, 0);
  append_pcm(*s.core, tone());
  s.recorder.wait_for(1);
  cancel_dictation(*s.core);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(s.recorder.events(), (std::vector<std::string>{"partial:hello"}));
}

// --- audio feed ---

TEST(BufferLevel, ScalesTheRootMeanSquare) {
  struct Case {
    float sample;
    double level;
  };
  // The level is the root mean square times 12, kept within limits: 1e-4 gives 0.0012 and is
  // raised to 0.02, 1.0 gives 12 and is held at 1.0, and pure silence stays at 0.
  const Case cases[] = {{0.0f, 0.0}, {1e-4f, 0.02}, {1.0f, 1.0}, {0.05f, 0.6}};
  for (const auto& c : cases) {
    EXPECT_NEAR(buffer_level(tone(c.sample), false).level, c.level, 1e-6) << c.sample;
  }
  auto stereo = *platform::AudioPcmBuffer::make(48000, 2, 4);
  stereo.set_frame_length(4);
  // Only the second channel has sound. Measuring the first channel alone gives 0, while the full
  // measurement finds the louder one and returns its index.
  for (float& x : stereo.channel(1)) x = 0.05f;
  EXPECT_EQ(buffer_level(stereo, true).level, 0.0);
  EXPECT_NEAR(buffer_level(stereo, false).level, 0.6, 1e-6);
  EXPECT_EQ(buffer_level(stereo, false).channel, 1u);
}

TEST(AppendPcm, ReportsLevelsAtMostEvery32ms) {
  Session s("", true);
  auto signal_at = [&] {
    std::lock_guard lock(s.core->signal_mutex);
    return s.core->last_signal;
  };
  auto start = signal_at();
  // Moves the clock off the starting time, so a wrongly updated last_signal would be noticed.
  s.clock->advance(10ms);
  append_pcm(*s.core, tone(0.0f));  // silence: reported, but no signal
  EXPECT_EQ(signal_at(), start);
  append_pcm(*s.core, tone());  // within 32 ms of the last report
  EXPECT_EQ(s.recorder.levels().size(), 1u);
  // Exactly 32 ms after the last report is late enough for the next one.
  s.clock->advance(32ms);
  append_pcm(*s.core, tone());
  EXPECT_EQ(s.recorder.levels().size(), 2u);
  EXPECT_EQ(signal_at(), s.clock->now());
}

TEST(MonoPcm, RefusesAFormatThatCannotExist) {
  float x[2] = {0.5f, -0.5f};
  auto b = mono_pcm(x, 2, 44100);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->channel(0)[1], -0.5f);
  EXPECT_FALSE(mono_pcm(x, 2, 0));
  // NaN is not below or equal to 0, so a plain comparison with zero would not catch it; it needs
  // its own case.
  EXPECT_FALSE(mono_pcm(x, 2, std::nan("")));
}

}  // namespace
}  // namespace sonvale
