/*
 * Starts, supervises and ends speech sessions, each held in one of three places: a dictation slot,
 * a list of meeting microphones or a call worker slot. A microphone start builds the recognition
 * core, runs the tap, registers both as one entry, then launches the first task and a detached
 * thread that checks signal and roll-over about once a second. A call start instead launches a
 * worker and swaps it in for the previous one. Finishing and cancelling first move the entry out
 * under its mutex and stop it after unlocking, so two callers cannot end the same session.
 */
#include "data/speech/speech_sessions.h"

#include <mutex>
#include <thread>

#include "data/speech/call_audio.h"
#include "platform/app_bundle.h"
#include "platform/automation_mode.h"
#include "platform/serial_queue.h"
#include "support/named_thread.h"
#include "support/try.h"

namespace sonvale {

namespace {

using namespace std::chrono_literals;

// Gives nothing when the process has no main bundle; start_call_worker turns that into its
// could-not-locate error.
std::optional<std::string> bundled_worker_program() {
  auto bundle = platform::main_app_bundle_path();
  if (!bundle) return std::nullopt;
  return platform::helper_executable_path(*bundle);
}

// Halts the session: its tap and engine stop and the request's audio ends;
// with `cancel` the task is cancelled too.
void stop_active_session(ActiveSession& session, bool cancel) {
  // The flag goes up first so the roll-over loop quits at its next wake, and the tap stops before
  // the request's audio ends so that buffers stop arriving first. The engine is null after a
  // failed restart in check_signal.
  session.core->halted.store(true);
  if (session.engine) stop_input_tap(*session.engine);
  stop_session_audio(*session.core, cancel);
}

void cancel_session(ActiveSession& session) {
  session.core->stopped.store(true);
  stop_active_session(session, true);
}

}  // namespace

// Held by shared_ptr so that a roll-over thread can test through a weak_ptr whether it still
// exists. Each mutex guards just the field declared after it, and no two of them are held together
// here. The still_wanted callback runs under worker_mutex or meetings_mutex, so it must not call
// back into a method that takes the same lock: std::mutex is not recursive.
struct SpeechSessions::State {
  SpeechEnvironment env;

  std::mutex dictation_mutex;
  std::optional<ActiveSession> dictation;
  std::mutex meetings_mutex;
  std::vector<ActiveSession> meetings;
  std::mutex worker_mutex;
  std::unique_ptr<CallWorker> worker;

  platform::AudioInputHost& input() { return env.input ? *env.input : platform::audio_input(); }
  platform::ProcessTapHost& taps() { return env.taps ? *env.taps : platform::process_taps(); }

  support::Status<std::string> start_call_worker(std::string_view locale,
                                                 const std::vector<std::string>& contextual,
                                                 const CallApplicationSource& source,
                                                 SpeechCallbacks callbacks,
                                                 const std::function<bool()>& still_wanted);
  // The restart, warning or clearing of one signal check of a meeting
  // microphone session.
  void check_signal(const std::shared_ptr<SessionCore>& core, const MeetingMicrophoneSource& source,
                    SignalCheck& check);
};

namespace {

// Once a second until the session halts, finishes or stops: the signal
// check of a meeting microphone, then the roll-over check.
void rollover_loop(std::weak_ptr<SpeechSessions::State> weak, std::shared_ptr<SessionCore> core,
                   std::optional<MeetingMicrophoneSource> meeting,
                   std::function<void(std::chrono::nanoseconds)> sleep) {
  SignalCheck check;
  while (true) {
    sleep(1s);
    // Tested after the sleep, so a session that ended during the wait gets no further check; the
    // thread can outlive its session by up to one sleep.
    if (core->halted.load() || core->finishing.load() || core->stopped.load()) return;
    if (meeting) {
      // Locked anew on each pass and released before the next sleep, so this thread does not keep
      // the registry alive while it waits.
      auto state = weak.lock();
      if (!state) return;
      state->check_signal(core, *meeting, check);
    }
    static_rollover_check(core);
  }
}

}  // namespace

void SpeechSessions::State::check_signal(const std::shared_ptr<SessionCore>& core,
                                         const MeetingMicrophoneSource& source,
                                         SignalCheck& check) {
  SpeechClock::Instant last_signal;
  {
    std::lock_guard lock(core->signal_mutex);
    last_signal = core->last_signal;
  }
  // The cast drops fractions: 2.9 s of silence counts as 2.
  auto silent = std::chrono::duration_cast<std::chrono::seconds>(core->clock->now() - last_signal);
  const auto& on_final = core->callbacks.on_final;
  switch (check.step(silent.count())) {
    case SignalCheck::Action::None:
      return;
    case SignalCheck::Action::Warn:
      if (on_final) on_final("", std::string(microphone_message::kNoSignal));
      return;
    case SignalCheck::Action::Clear:
      // A present but empty error string, unlike the nullopt of no error, is what tells the
      // callback to clear an earlier warning.
      if (on_final) on_final("", std::string());
      return;
    case SignalCheck::Action::Restart:
      break;
  }
  std::optional<std::string> failure;
  {
    // The lock is held through the whole restart, so finishing or cancelling waits for it and
    // cannot take the session while its engine is being replaced. If the session has already left
    // the list, nothing matches and no microphone is started for it.
    std::lock_guard lock(meetings_mutex);
    for (auto& session : meetings) {
      if (session.core != core) continue;
      if (session.engine) stop_input_tap(*session.engine);
      // The old engine is released before the new one starts. On failure the session stays listed
      // without an engine, and the error is reported once the lock is released.
      session.engine.reset();
      auto engine = start_input_tap(core, source, input());
      if (engine) {
        session.engine = std::move(*engine);
      } else {
        failure = engine.error();
      }
      break;
    }
  }
  if (failure && on_final) on_final("", *failure);
}

support::Status<std::string> SpeechSessions::State::start_call_worker(
    std::string_view locale, const std::vector<std::string>& contextual,
    const CallApplicationSource& source, SpeechCallbacks callbacks,
    const std::function<bool()>& still_wanted) {
  // Each failure up to the worker's start returns before the slot is touched, so a worker already
  // running there carries on.
  auto processes = call_app_process_objects(source.slug, taps().audio_processes());
  if (!processes) return support::Err{processes.error()};
  auto program = env.worker_program ? env.worker_program() : bundled_worker_program();
  if (!program) return support::Err{std::string(speech_message::kCouldNotLocate)};
  auto started = CallWorker::start(*program, *processes, locale, contextual, std::move(callbacks),
                                   taps(), env.clock);
  if (!started) return support::Err{started.error()};
  std::unique_ptr<CallWorker> fresh = std::move(*started), replaced;
  {
    std::lock_guard lock(worker_mutex);
    // The wish is asked and the slot filled under one lock, so a cancel comes either before the
    // question or after the swap, when it finds the new worker. An unwanted worker stays in
    // `fresh` and is killed below; the call still returns success.
    if (!still_wanted || still_wanted()) {
      replaced = std::exchange(worker, std::move(fresh));
    }
  }
  if (fresh) fresh->kill();
  if (replaced) replaced->kill();
  return support::Unit{};
}

SpeechSessions::SpeechSessions(SpeechEnvironment environment) : state_(std::make_shared<State>()) {
  state_->env = std::move(environment);
  if (!state_->env.backend) state_->env.backend = [] { return platform::speech_backend(); };
  if (!state_->env.clock) state_->env.clock = SpeechClock::system();
  if (!state_->env.rollover_sleep) {
    state_->env.rollover_sleep = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
  }
}

SpeechSessions::~SpeechSessions() {
  cancel_dictation();
  cancel_meeting_sessions();
}

support::Status<std::string> SpeechSessions::start_session(
    std::string_view locale, std::vector<std::string> contextual_strings,
    const SpeechSource& source, SpeechCallbacks callbacks, std::function<bool()> still_wanted) {
  if (platform::is_automation_mode()) return support::Unit{};
  State& s = *state_;
  if (const auto* call = std::get_if<CallApplicationSource>(&source)) {
    return s.start_call_worker(locale, contextual_strings, *call, std::move(callbacks),
                               still_wanted);
  }
  bool dictation = std::holds_alternative<DictationSource>(source);
  // Ends the old dictation before the new microphone starts. The slot is exchanged again further
  // down because another start may have filled it while this one was blocked on its microphone.
  if (dictation) cancel_dictation();

  SUPPORT_TRY(auto core, recognition_core(locale, std::move(contextual_strings), !dictation,
                                          std::move(callbacks), s.env.backend(), s.env.clock));
  if (!dictation) {
    // Meeting results arrive in order on a queue of the session's own.
    core->recognizer->set_queue(std::make_shared<platform::SerialQueue>("meeting-speech"));
  }
  MicrophoneSource microphone = dictation
                                    ? MicrophoneSource(std::get<DictationSource>(source))
                                    : MicrophoneSource(std::get<MeetingMicrophoneSource>(source));
  SUPPORT_TRY(auto engine, start_input_tap(core, microphone, s.input()));
  {
    std::lock_guard lock(core->signal_mutex);
    // Silence is counted from here, so the time the microphone took to start is not taken for a
    // missing signal.
    core->last_signal = core->clock->now();
  }

  ActiveSession session{core, std::move(engine)};
  if (dictation) {
    std::optional<ActiveSession> previous;
    {
      std::lock_guard lock(s.dictation_mutex);
      previous = std::exchange(s.dictation, std::move(session));
    }
    if (previous) cancel_session(*previous);
  } else {
    bool wanted;
    {
      std::lock_guard lock(s.meetings_mutex);
      // When the meeting is no longer wanted, `session` is not moved from, which is why it can
      // still be stopped after the lock is released.
      wanted = !still_wanted || still_wanted();
      if (wanted) s.meetings.push_back(std::move(session));
    }
    if (!wanted) {
      stop_active_session(session, true);
      return support::Unit{};
    }
  }

  // Runs after registration, so a finish or cancel can already find the session when its first
  // task begins.
  spawn_recognition_task(core, 0);
  std::optional<MeetingMicrophoneSource> meeting;
  if (!dictation) meeting = std::get<MeetingMicrophoneSource>(source);
  auto rollover = support::start_named_thread(
      "studio.quenlit.sonvale.speech-rollover",
      [weak = std::weak_ptr<State>(state_), core, meeting, sleep = s.env.rollover_sleep] {
        rollover_loop(weak, core, meeting, sleep);
      });
  // If the thread could not be started, the session still runs, but without signal checks or
  // roll-over.
  if (rollover) rollover->detach();
  return support::Unit{};
}

void SpeechSessions::finish_recording() {
  std::optional<ActiveSession> session;
  {
    std::lock_guard lock(state_->dictation_mutex);
    session = std::exchange(state_->dictation, std::nullopt);
  }
  if (!session) return;
  // The task is not cancelled: the recogniser can still deliver its final.
  session->core->finishing.store(true);
  session->core->halted.store(true);
  if (session->engine) stop_input_tap(*session->engine);
  finish_dictation(session->core);
}

void SpeechSessions::cancel_dictation() {
  std::optional<ActiveSession> session;
  {
    std::lock_guard lock(state_->dictation_mutex);
    session = std::exchange(state_->dictation, std::nullopt);
  }
  if (session) cancel_session(*session);
}

void SpeechSessions::finish_session() {
  std::unique_ptr<CallWorker> worker;
  std::vector<ActiveSession> meetings;
  {
    std::lock_guard lock(state_->worker_mutex);
    worker = std::move(state_->worker);
  }
  {
    std::lock_guard lock(state_->meetings_mutex);
    meetings = std::move(state_->meetings);
    // Move assignment does not promise an empty source vector, so it is cleared explicitly.
    state_->meetings.clear();
  }
  // The worker's last replies are read while the microphones finish.
  std::thread worker_end;
  // The thread owns the worker and is joined before returning. The microphones finish one after
  // another, each waiting up to 2 s, so two of them can take about 4 s while the worker ends
  // alongside.
  if (worker) worker_end = std::thread([w = std::move(worker)] { w->finish(); });
  for (auto& session : meetings) {
    if (session.engine) stop_input_tap(*session.engine);
    finish_task(session.core);
  }
  if (worker_end.joinable()) worker_end.join();
}

void SpeechSessions::cancel_meeting_sessions() {
  std::unique_ptr<CallWorker> worker;
  std::vector<ActiveSession> meetings;
  {
    std::lock_guard lock(state_->worker_mutex);
    worker = std::move(state_->worker);
  }
  if (worker) worker->kill();
  {
    std::lock_guard lock(state_->meetings_mutex);
    meetings = std::move(state_->meetings);
    state_->meetings.clear();
  }
  for (auto& session : meetings) cancel_session(session);
}

bool SpeechSessions::has_dictation() {
  std::lock_guard lock(state_->dictation_mutex);
  return state_->dictation.has_value();
}

size_t SpeechSessions::meeting_sessions() {
  std::lock_guard lock(state_->meetings_mutex);
  return state_->meetings.size();
}

bool SpeechSessions::has_call_worker() {
  std::lock_guard lock(state_->worker_mutex);
  return state_->worker != nullptr;
}

SpeechSessions& speech_sessions() {
  // Kept to the end of the process: detached roll-over threads may still
  // look at it.
  static auto* sessions = new SpeechSessions();
  return *sessions;
}

}  // namespace sonvale
