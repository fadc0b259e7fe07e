// The speech session core: a chain of recognition tasks over one stream of
// audio, with restarts, roll-over to fresh requests and the text callbacks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/model/transcript_segment.h"
#include "data/speech/speech_clock.h"
#include "data/speech/speech_text.h"
#include "platform/speech_recognizer.h"
#include "support/result.h"

namespace sonvale {

// Each callable from any thread.
struct SpeechCallbacks {
  std::function<void(std::vector<TranscriptSegment>)> on_words;
  std::function<void(double)> on_level;
  std::function<void(std::string)> on_partial;
  std::function<void(std::string, std::optional<std::string>)> on_final;
};

// Limits restarts of tasks that end without text.
struct RetryBudget {
  std::optional<SpeechClock::Instant> last_restart;
  uint8_t quick_restarts = 0;

  // Of restarts that each follow the previous one by less than 3 s, the
  // first two are allowed and the third is refused.
  bool allow(SpeechClock::Instant now);
};

namespace speech_message {
inline constexpr std::string_view kFrameworkUnavailable =
    "Speech or AVFoundation framework unavailable.";
inline constexpr std::string_view kNotAuthorized =
    "Enable Speech Recognition for QL Sonvale in System Settings › Privacy & Security.";
inline constexpr std::string_view kNoRecognizer =
    "Could not initialize speech recognizer for this locale.";
inline constexpr std::string_view kRepeatedlyStopped =
    "Speech recognition repeatedly stopped. Restart the recording.";
}  // namespace speech_message

struct SessionCore : std::enable_shared_from_this<SessionCore> {
  std::string locale;
  std::vector<std::string> contextual_strings;
  SpeechCallbacks callbacks;
  std::shared_ptr<platform::SpeechRecognizer> recognizer;
  std::shared_ptr<SpeechClock> clock;

  std::mutex buffer_mutex;
  BufferState buffer;  // under buffer_mutex

  std::mutex level_mutex;
  SpeechClock::Instant last_level_report;
  std::mutex signal_mutex;
  SpeechClock::Instant last_signal;
  std::mutex voice_mutex;
  SpeechClock::Instant last_voice;
  std::mutex retry_mutex;
  RetryBudget retry;

  bool meeting_mode = false;
  bool single_channel = false;
  std::atomic<bool> halted{false};
  std::atomic<bool> finishing{false};
  std::atomic<bool> stopped{false};
  std::atomic<bool> final_delivered{false};
};

// The session's recogniser and core. `backend` is the platform's speech
// recognition (nothing: unavailable); the clock defaults to the system's.
support::Result<std::shared_ptr<SessionCore>, std::string> recognition_core(
    std::string_view locale, std::vector<std::string> contextual_strings, bool meeting_mode,
    SpeechCallbacks callbacks, std::shared_ptr<platform::SpeechBackend> backend,
    std::shared_ptr<SpeechClock> clock = nullptr);

// The identifier given to the recogniser: "en-US" for a blank locale, else
// the locale with "_" replaced by "-".
std::string recognizer_locale_identifier(std::string_view locale);

// Asks for permission when it has not been decided (not in automation mode).
void request_speech_authorization(platform::SpeechBackend& backend);

// Starts the next task when `expected_generation` is still current.
void spawn_recognition_task(const std::shared_ptr<SessionCore>& core, uint64_t expected_generation);

// Rolls a long-running task over to a fresh request; cheap when nothing is due.
void static_rollover_check(const std::shared_ptr<SessionCore>& core);

// Ends the audio and waits up to 2 s for the last result; the session is
// stopped afterwards.
void finish_task(const std::shared_ptr<SessionCore>& core);

// Halts the session: the request's audio ends and, with `cancel`, the task
// is cancelled.
void stop_session_audio(SessionCore& core, bool cancel);

// Feeds one buffer to the current request and reports its level.
void append_pcm(SessionCore& core, const platform::AudioPcmBuffer& buffer);

// A one-channel buffer holding the samples; nothing when it cannot be made.
std::optional<platform::AudioPcmBuffer> mono_pcm(const float* samples, uint32_t count,
                                                 double sample_rate);

// The level of a buffer (0, or 0.02 to 1.0) and the channel it was taken from.
struct BufferLevel {
  double level = 0;
  uint32_t channel = 0;
};
BufferLevel buffer_level(const platform::AudioPcmBuffer& buffer, bool single_channel);

// Dictation finishing: the final text of the whole dictation, delivered
// once by whoever comes first.
void deliver_dictation_final(SessionCore& core, const std::optional<std::string>& error);
// Ends the dictation's audio (without cancelling its task) and starts the
// thread that delivers the final text after at most 0.8 s.
void finish_dictation(const std::shared_ptr<SessionCore>& core);
// Stops a dictation without a final text.
void cancel_dictation(SessionCore& core);

}  // namespace sonvale
