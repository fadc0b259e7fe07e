// The speech sessions of the process: the dictation slot, the meeting
// sessions and the call worker, how each starts, and how they end.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/speech/call_worker.h"
#include "data/speech/microphone.h"
#include "data/speech/speech_session.h"
#include "data/speech/speech_source.h"
#include "platform/audio_input.h"
#include "platform/process_tap.h"
#include "support/result.h"

namespace sonvale {

namespace speech_message {
inline constexpr std::string_view kCouldNotLocate = "Could not locate Sonvale.";
}  // namespace speech_message

// What sessions are made with. Whatever is left empty is the process's own:
// its speech backend, microphone, process taps, the `sonvale-mcp` of the
// running bundle, the system clock and a real one-second sleep between
// roll-over checks.
struct SpeechEnvironment {
  std::function<std::shared_ptr<platform::SpeechBackend>()> backend;
  platform::AudioInputHost* input = nullptr;
  platform::ProcessTapHost* taps = nullptr;
  std::function<std::optional<std::string>()> worker_program;
  std::shared_ptr<SpeechClock> clock;
  std::function<void(std::chrono::nanoseconds)> rollover_sleep;
};

// A microphone session: its core and the engine that feeds it.
struct ActiveSession {
  std::shared_ptr<SessionCore> core;
  std::unique_ptr<platform::AudioInputEngine> engine;
};

class SpeechSessions {
 public:
  explicit SpeechSessions(SpeechEnvironment environment = {});
  // Cancels what is still running.
  ~SpeechSessions();
  SpeechSessions(const SpeechSessions&) = delete;
  SpeechSessions& operator=(const SpeechSessions&) = delete;

  // Starts a session on the source; nothing in automation mode.
  // `still_wanted` is asked once, under the registry's lock, just before a
  // meeting microphone session or a call worker is kept (none: wanted).
  // Blocks while the microphone starts. Errors are the texts shown.
  support::Status<std::string> start_session(std::string_view locale,
                                             std::vector<std::string> contextual_strings,
                                             const SpeechSource& source, SpeechCallbacks callbacks,
                                             std::function<bool()> still_wanted = nullptr);
  // Ends the dictation; its final text follows within 0.8 s.
  void finish_recording();
  // Stops the dictation without a final text.
  void cancel_dictation();
  // Ends every meeting session and the call worker, waiting for their last
  // results.
  void finish_session();
  // Stops the call worker and every meeting session at once, without final
  // texts.
  void cancel_meeting_sessions();

  bool has_dictation();
  size_t meeting_sessions();
  bool has_call_worker();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The process's sessions, with the process's own environment.
SpeechSessions& speech_sessions();

}  // namespace sonvale
