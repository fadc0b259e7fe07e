/*
 * Tests the object that owns the running sessions: a dictation, meeting microphones and a worker
 * process for call audio. start_session picks the path from the source type, and the test then
 * delivers audio and finishes or cancels. Finishing brings last texts, cancelling brings none, and
 * both must stop the engines and taps. Audio input, process taps and recogniser are fakes, but the
 * call worker is a real shell script run as a child process. Ticks holds the roll-over thread
 * still between passes, so silence can be tested step by step.
 */
#include "data/speech/speech_sessions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "data/speech/testing/manual_clock.h"
#include "data/speech/testing/speech_recorder.h"
#include "platform/testing/fake_audio_input.h"
#include "platform/testing/fake_process_taps.h"

namespace sonvale {
namespace {

using namespace std::chrono_literals;

// The roll-over thread's one-second sleeps, let through one at a time.
class Ticks {
 public:
  // The state is shared with the sleeper, so a thread still inside a sleep keeps it alive.
  Ticks() : state_(std::make_shared<State>()) {}
  // Releasing lets the current sleep and later ones return at once; otherwise a thread waiting for
  // a tick would hang.
  ~Ticks() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }
  std::function<void(std::chrono::nanoseconds)> sleeper() {
    // The requested duration is ignored; how long a sleep lasts is decided by tick alone.
    return [state = state_](std::chrono::nanoseconds) {
      std::unique_lock lock(state->mutex);
      ++state->entered;
      state->changed.notify_all();
      state->changed.wait(lock, [&] { return state->allowed > 0 || state->released; });
      // Uses up one permission. After a release there may be none left, and the count must not go
      // below zero.
      if (state->allowed > 0) --state->allowed;
    };
  }
  // One pass of the thread: it wakes, checks, and sleeps again (or ends).
  void tick() {
    std::unique_lock lock(state_->mutex);
    // Waits until the thread is in a sleep not yet let through. On the first tick entered becomes
    // 1 while passes is 0; the pass is then granted, and the last wait below ends when entered
    // reaches 2.
    state_->changed.wait_for(lock, 5s, [&] { return state_->entered > state_->passes; });
    uint64_t entered = state_->entered;
    ++state_->allowed;
    ++state_->passes;
    state_->changed.notify_all();
    // The thread's next sleep shows that its check is complete, so a test can look at the effects
    // right after tick. The limit of 5 s keeps a thread that has ended from blocking the test.
    state_->changed.wait_for(lock, 5s, [&] { return state_->entered > entered; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t entered = 0, passes = 0;
    int allowed = 0;
    bool released = false;
  };
  std::shared_ptr<State> state_;
};

// 480 samples at 48000 Hz are 10 ms of a constant signal.
platform::AudioPcmBuffer tone(float value, uint32_t n = 480) {
  std::vector<float> s(n, value);
  return *mono_pcm(s.data(), n, 48000);
}

class Sessions : public ::testing::Test {
 protected:
  Sessions() {
    // mkdtemp writes the final name into this array, so it has to be writable and not a string
    // constant.
    char tmpl[] = "/tmp/sonvale-sessions-XXXXXX";
    dir_ = mkdtemp(tmpl);
    // A worker that says one thing at once and its last words when its
    // input ends.
    program_ = dir_ + "/sonvale-mcp";
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it is made executable and run. It reads one line of configuration, then cat holds it
    // until its input is closed, and only after that come the final text and the closing message.
    std::ofstream(*program_)
        << "#!/bin/sh\nread config\necho '{\"Partial\":\"others\"}'\n"
           "cat >/dev/null\necho '{\"Final\":[\"bye\",null]}'\necho '\"Done\"'\n";
    std::filesystem::permissions(*program_, std::filesystem::perms::owner_all);
    // The slug "zoom" is expected to lead to the first process, whose audio object is 31. The
    // second one is there to be left out.
    taps_.processes = {{"us.zoom.xos", 31, 900, false, true}, {"com.apple.Music", 32, 901}};
  }
  ~Sessions() override {
    // The sessions end before the directory with their worker program is removed.
    sessions_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Replaces earlier sessions, so a reference from a previous call must not be used afterwards.
  SpeechSessions& make(std::string_view script) {
    backend_ = scripted(script);
    SpeechEnvironment env;
    // The backend and the program path are looked up when asked for, so a test can change backend_
    // or program_ after make and still affect the next start.
    env.backend = [this] { return backend_; };
    env.input = &input_;
    env.taps = &taps_;
    env.worker_program = [this] { return program_; };
    env.clock = clock_;
    env.rollover_sleep = ticks_.sleeper();
    sessions_ = std::make_unique<SpeechSessions>(std::move(env));
    return *sessions_;
  }
  bool engine_stopped(size_t i) {
    auto calls = input_.calls(i);
    // The tap has to come off before the engine stops, and nothing may follow. The size is checked
    // first because size() - 2 would wrap round on a shorter log.
    return calls.size() >= 2 && calls[calls.size() - 2] == "remove tap" && calls.back() == "stop";
  }

  Ticks ticks_;  // outlives the sessions' threads
  std::string dir_;
  std::optional<std::string> program_;
  platform::FakeAudioInput input_;
  platform::FakeProcessTaps taps_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<platform::ScriptedSpeechBackend> backend_;
  // Declared last and so destroyed first, as it holds plain pointers to the fakes above.
  std::unique_ptr<SpeechSessions> sessions_;
};

// Starting reports success although nothing runs, so callers need no special case for automation.
TEST_F(Sessions, InAutomationModeNothingStarts) {
  setenv("TELSO_AGENT", "", 1);
  auto& s = make("task\n");
  Recorder r;
  const SpeechSource sources[] = {DictationSource{}, MeetingMicrophoneSource{},
                                  CallApplicationSource{"zoom"}};
  // EXPECT carries on after a failure, so the variable is removed below and does not leak into
  // later tests.
  for (const auto& source : sources)
    EXPECT_TRUE(s.start_session("en_US", {}, source, r.callbacks()).ok());
  unsetenv("TELSO_AGENT");
  EXPECT_TRUE(input_.engines().empty());
  EXPECT_TRUE(taps_.calls().empty());
  EXPECT_FALSE(s.has_dictation() || s.has_call_worker() || s.meeting_sessions() > 0);
}

TEST_F(Sessions, ADictationEndsWithItsTextOnce) {
  auto& s = make("task\n1 partial hello there\n");
  Recorder r;
  ASSERT_TRUE(s.start_session("en_US", {}, DictationSource{}, r.callbacks()).ok());
  EXPECT_TRUE(s.has_dictation());
  ASSERT_TRUE(input_.deliver(tone(0.2f)));
  EXPECT_EQ(r.wait_for(1), std::vector<std::string>{"partial:hello there"});
  s.finish_recording();
  // The dictation is given up at once, while its text may still be on its way; hence the wait for
  // the second event.
  EXPECT_FALSE(s.has_dictation());
  EXPECT_TRUE(engine_stopped(0));
  r.wait_for(2);
  // Leaves time for a second delivery to show up, if there were one.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(r.events(), (std::vector<std::string>{"partial:hello there", "final:hello there|-"}));
}

// A new dictation takes the place of the running one. The first recorder keeps its partial but
// gets no final, and its engine, index 0, is stopped.
TEST_F(Sessions, ANewDictationCancelsThePreviousOneWithoutText) {
  auto& s = make("task\n1 partial first\ntask\n");
  Recorder first, second;
  ASSERT_TRUE(s.start_session("en_US", {}, DictationSource{}, first.callbacks()).ok());
  ASSERT_TRUE(input_.deliver(tone(0.2f)));
  first.wait_for(1);
  ASSERT_TRUE(s.start_session("en_US", {}, DictationSource{}, second.callbacks()).ok());
  EXPECT_TRUE(engine_stopped(0));
  s.cancel_dictation();
  EXPECT_TRUE(engine_stopped(1));
  EXPECT_FALSE(s.has_dictation());
  EXPECT_EQ(first.events(), std::vector<std::string>{"partial:first"});
  EXPECT_TRUE(second.events().empty());
}

TEST_F(Sessions, AMeetingSessionIsKeptOnlyWhileStillWanted) {
  auto& s = make("task\n");
  Recorder r;
  // The callback says whether the session is still wanted once it has started. With false the
  // engine is stopped again, nothing is kept, and the call still succeeds.
  ASSERT_TRUE(s.start_session("en_US", {}, MeetingMicrophoneSource{}, r.callbacks(), [] {
                 return false;
               }).ok());
  EXPECT_EQ(s.meeting_sessions(), 0u);
  EXPECT_TRUE(engine_stopped(0));
  ASSERT_TRUE(s.start_session("en_US", {}, MeetingMicrophoneSource{}, r.callbacks(), [] {
                 return true;
               }).ok());
  EXPECT_EQ(s.meeting_sessions(), 1u);
}

TEST_F(Sessions, FinishingAMeetingWaitsForTheLastResultsOfBothSides) {
  auto& s = make("task\n1 partial we agreed\n");
  Recorder me, others;
  ASSERT_TRUE(s.start_session("en_US", {}, MeetingMicrophoneSource{}, me.callbacks()).ok());
  ASSERT_TRUE(s.start_session("en_US", {}, CallApplicationSource{"zoom"}, others.callbacks()).ok());
  EXPECT_TRUE(s.has_call_worker());
  EXPECT_EQ(taps_.tap_description().processes, std::vector<platform::AudioObjectId>{31});
  ASSERT_TRUE(input_.deliver(tone(0.2f)));
  me.wait_for(1);
  others.wait_for(1);
  // Blocks until both sides have given their last results, so the events are compared without
  // another wait.
  s.finish_session();
  EXPECT_EQ(me.events(), (std::vector<std::string>{"partial:we agreed", "final:we agreed|-"}));
  // The worker prints "bye" only after its input is closed, so this final shows that it was
  // allowed to finish and was not just ended.
  EXPECT_EQ(others.events(), (std::vector<std::string>{"partial:others", "final:bye|-"}));
  EXPECT_FALSE(s.has_call_worker());
  EXPECT_EQ(s.meeting_sessions(), 0u);
  EXPECT_TRUE(engine_stopped(0));
  EXPECT_FALSE(taps_.running());
}

TEST_F(Sessions, CancellingAMeetingStopsBothSidesWithoutFinalTexts) {
  auto& s = make("task\n1 partial we agreed\n");
  Recorder me, others;
  ASSERT_TRUE(s.start_session("en_US", {}, MeetingMicrophoneSource{}, me.callbacks()).ok());
  ASSERT_TRUE(s.start_session("en_US", {}, CallApplicationSource{"zoom"}, others.callbacks()).ok());
  ASSERT_TRUE(input_.deliver(tone(0.2f)));
  me.wait_for(1);
  others.wait_for(1);
  s.cancel_meeting_sessions();
  EXPECT_FALSE(s.has_call_worker());
  EXPECT_EQ(s.meeting_sessions(), 0u);
  EXPECT_TRUE(engine_stopped(0));
  EXPECT_FALSE(taps_.running());
  // Gives late finals a chance to appear; neither the microphone's text nor the worker's "bye" may
  // be delivered after a cancel.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(me.events(), std::vector<std::string>{"partial:we agreed"});
  EXPECT_EQ(others.events(), std::vector<std::string>{"partial:others"});
}

TEST_F(Sessions, CallWorkerStarts) {
  auto& s = make("task\n");
  Recorder r;
  // No listed process belongs to this slug, so the start fails before any tap is created.
  EXPECT_EQ(s.start_session("en_US", {}, CallApplicationSource{"teams"}, r.callbacks()).error(),
            "Call app audio is unavailable. Check that the call is still active.");
  EXPECT_TRUE(taps_.calls().empty());

  // Not wanted any more: the new worker is ended and nothing is kept.
  ASSERT_TRUE(s.start_session("en_US", {}, CallApplicationSource{"zoom"}, r.callbacks(), [] {
                 return false;
               }).ok());
  EXPECT_FALSE(s.has_call_worker());
  EXPECT_FALSE(taps_.running());

  // An empty slug taps everything but this application; a second worker
  // replaces the first.
  ASSERT_TRUE(s.start_session("en_US", {}, CallApplicationSource{""}, r.callbacks()).ok());
  EXPECT_TRUE(taps_.tap_description().exclusive);
  ASSERT_TRUE(s.start_session("en_US", {}, CallApplicationSource{"zoom"}, r.callbacks()).ok());
  EXPECT_TRUE(s.has_call_worker());
  auto calls = taps_.calls();
  // The three starts are the unwanted worker, the one with the empty slug and the one for zoom.
  // The first two have been destroyed and the third is still running.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "start"), 3);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "destroy tap"), 2) << "the replaced worker ended";
  s.cancel_meeting_sessions();

  // No known program and a path that does not exist fail differently: the first has nothing to
  // run, the second passes on the system's reason.
  program_.reset();
  EXPECT_EQ(s.start_session("en_US", {}, CallApplicationSource{"zoom"}, r.callbacks()).error(),
            "Could not locate Sonvale.");
  program_ = dir_ + "/missing/sonvale-mcp";
  EXPECT_EQ(s.start_session("en_US", {}, CallApplicationSource{"zoom"}, r.callbacks()).error(),
            "Could not start call transcription (No such file or directory (os error 2)).");
}

TEST_F(Sessions, MicrophoneAndRecogniserFailuresAreReturned) {
  Recorder r;
  auto& unavailable = make("task\n");
  // Takes effect although make has already run, because the environment asks for the backend at
  // each start.
  backend_.reset();  // no speech recognition on this system
  EXPECT_EQ(unavailable.start_session("en_US", {}, DictationSource{}, r.callbacks()).error(),
            "Speech or AVFoundation framework unavailable.");
  auto& s = make("task\n");
  input_.no_input_node = true;
  EXPECT_EQ(s.start_session("en_US", {}, MeetingMicrophoneSource{}, r.callbacks()).error(),
            "Audio input is unavailable.");
  EXPECT_EQ(s.meeting_sessions(), 0u);
  // Failures to start come back as return values and are not also sent through the callbacks.
  EXPECT_TRUE(r.events().empty());
}

TEST_F(Sessions, ASilentMeetingMicrophoneIsRestartedThenWarnedAboutUntilSoundReturns) {
  auto& s = make("task\n");
  Recorder r;
  ASSERT_TRUE(s.start_session("en_US", {}, MeetingMicrophoneSource{}, r.callbacks()).ok());
  const std::string warning = "final:|No microphone signal. Check the input and mute settings.";

  ticks_.tick();  // 0 s: nothing
  clock_->advance(3s);
  ticks_.tick();  // restarted once
  // The first engine stays in the fake's list, so a restart is seen as a second entry.
  ASSERT_EQ(input_.engines().size(), 2u);
  EXPECT_TRUE(engine_stopped(0));
  EXPECT_TRUE(input_.engines()[0]->released);
  // At 4 s the microphone has already been restarted once for this silence, so nothing more
  // happens until the warning.
  clock_->advance(1s);
  ticks_.tick();
  EXPECT_EQ(input_.engines().size(), 2u);
  clock_->advance(2s);
  ticks_.tick();  // 6 s: the warning
  EXPECT_EQ(r.events(), std::vector<std::string>{warning});

  ASSERT_TRUE(input_.deliver(tone(0.0f)));  // silence is no signal
  ticks_.tick();
  // The warning is not repeated while the silence goes on.
  EXPECT_EQ(r.events().size(), 1u);
  clock_->advance(40ms);  // levels are taken at most every 32 ms
  ASSERT_TRUE(input_.deliver(tone(0.3f)));
  ticks_.tick();  // cleared
  // The clearing event carries an empty error, which is different from the "-" that stands for no
  // error.
  EXPECT_EQ(r.events(), (std::vector<std::string>{warning, "final:|"}));

  // A restart that fails says why.
  input_.no_input_node = true;
  // The silence is counted from the last sound, so 3 s later a restart is due again. It fails
  // before a new engine is made, and the count stays at 2.
  clock_->advance(3s);
  ticks_.tick();
  EXPECT_EQ(r.events().back(), "final:|Audio input is unavailable.");
  EXPECT_EQ(input_.engines().size(), 2u);
}

}  // namespace
}  // namespace sonvale
