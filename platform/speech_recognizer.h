// Speech recognition: recognisers for a locale, audio-buffer requests, tasks
// and their results, delivered in order on one serial queue.
//
// The application was written against a platform speech framework; this is
// the narrow part of it that the speech session uses. What actually turns
// audio into text is a `SpeechBackend`: the offline recogniser by default, or
// a scripted one for tests (see `speech_backend`).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_queue.h"

namespace platform {

// Numbered as the platform numbers them.
enum class SpeechAuthorizationStatus : int {
  NotDetermined = 0,
  Denied = 1,
  Restricted = 2,
  Authorized = 3,
};

// Deinterleaved 32-bit float samples, one run of `frame_length` samples per
// channel, at one rate.
class AudioPcmBuffer {
 public:
  // Nothing when the format cannot exist (no channel, or a rate that is not
  // positive and finite).
  static std::optional<AudioPcmBuffer> make(double sample_rate, uint32_t channel_count,
                                            uint32_t frame_capacity);

  double sample_rate() const { return sample_rate_; }
  uint32_t channel_count() const { return channel_count_; }
  uint32_t frame_capacity() const { return frame_capacity_; }
  uint32_t frame_length() const { return frame_length_; }
  // At most the capacity.
  void set_frame_length(uint32_t n);
  bool interleaved() const { return false; }

  std::span<float> channel(uint32_t c);
  std::span<const float> channel(uint32_t c) const;

 private:
  AudioPcmBuffer(double rate, uint32_t channels, uint32_t capacity);
  double sample_rate_;
  uint32_t channel_count_;
  uint32_t frame_capacity_;
  uint32_t frame_length_ = 0;
  std::vector<float> samples_;
};

// One recognised word or phrase; times in seconds from the request's start.
struct TranscriptionSegment {
  std::string substring;
  double timestamp = 0;
  double duration = 0;
};

struct RecognitionResult {
  // The best transcription.
  std::string formatted_string;
  std::vector<TranscriptionSegment> segments;
  bool is_final = false;
};

struct RecognitionRequestOptions {
  bool should_report_partial_results = false;
  bool requires_on_device_recognition = false;
  bool adds_punctuation = false;
  std::vector<std::string> contextual_strings;
};

// An audio-buffer request: audio is appended while a task consumes it.
class RecognitionRequest {
 public:
  RecognitionRequest() = default;
  RecognitionRequest(const RecognitionRequest&) = delete;
  RecognitionRequest& operator=(const RecognitionRequest&) = delete;

  // Set before a task starts on the request.
  RecognitionRequestOptions options;
  // Whether this request understands punctuation (some platform versions do not).
  bool responds_to_adds_punctuation() const { return true; }

  // The buffer is copied. Audio appended after `end_audio` is ignored.
  void append_audio_pcm_buffer(const AudioPcmBuffer& buffer);
  void end_audio();

  // For the task that consumes the request.
  enum class Take { Buffer, Ended, Woken };
  // Waits for a buffer or the end of audio, or until `wake` is called.
  Take take(std::optional<AudioPcmBuffer>& out);
  void wake();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<AudioPcmBuffer> pending_;
  size_t next_ = 0;
  bool ended_ = false;
  bool woken_ = false;
};

// What a backend's decoder reports: a result or the error that ends the task.
struct DecoderEvent {
  std::optional<RecognitionResult> result;
  std::optional<std::string> error;
};

// Turns the audio of one task into results.
class SpeechDecoder {
 public:
  virtual ~SpeechDecoder() = default;
  // Before any audio: reports a decoder has to make at once.
  virtual void start(std::vector<DecoderEvent>& out) {}
  virtual void feed(const AudioPcmBuffer& buffer, std::vector<DecoderEvent>& out) = 0;
  // The audio is over: the last events, normally a final result or an error.
  virtual void end(std::vector<DecoderEvent>& out) = 0;
};

class SpeechBackend {
 public:
  virtual ~SpeechBackend() = default;
  virtual SpeechAuthorizationStatus authorization_status() = 0;
  virtual void request_authorization(std::function<void(SpeechAuthorizationStatus)> done) = 0;
  // Whether a recogniser can be made for the locale identifier ("en-US").
  virtual bool supports_locale(std::string_view identifier) = 0;
  virtual bool supports_on_device_recognition() = 0;
  virtual std::unique_ptr<SpeechDecoder> start_decoder(
      const RecognitionRequestOptions& options) = 0;
};

// The backend of this process, chosen once by the environment variable
// SONVALE_SPEECH_BACKEND: unset, empty or "pocketsphinx" for the offline
// recogniser, "script:<file>" for the scripted one. Nothing when speech
// recognition is unavailable (a script that says so, or one that cannot be
// read, which is also reported on standard error).
std::shared_ptr<SpeechBackend> speech_backend();

class RecognitionTask;

// Called for each result, in order, on the recogniser's queue; the last call
// carries a final result or an error.
using RecognitionHandler =
    std::function<void(const RecognitionResult* result, const std::optional<std::string>& error)>;

class SpeechRecognizer {
 public:
  // Nothing when the backend has no recogniser for the locale.
  static std::shared_ptr<SpeechRecognizer> create(std::shared_ptr<SpeechBackend> backend,
                                                  std::string_view locale_identifier);

  const std::string& locale_identifier() const { return locale_; }
  bool supports_on_device_recognition() const;
  // Results are delivered on this queue; by default on a queue of the
  // recogniser's own.
  void set_queue(std::shared_ptr<SerialQueue> queue);
  std::shared_ptr<SerialQueue> queue() const;

  std::shared_ptr<RecognitionTask> recognition_task(std::shared_ptr<RecognitionRequest> request,
                                                    RecognitionHandler handler);

 private:
  SpeechRecognizer(std::shared_ptr<SpeechBackend> backend, std::string locale);
  std::shared_ptr<SpeechBackend> backend_;
  std::string locale_;
  mutable std::mutex mutex_;
  std::shared_ptr<SerialQueue> queue_;
};

// A running recognition; it ends by itself after its final result or error.
class RecognitionTask {
 public:
  // Error texts as the platform words them.
  static constexpr std::string_view kCanceledError = "Recognition request was canceled";
  static constexpr std::string_view kNoSpeechError = "No speech detected";

  // A task nobody holds any more is finished, so that it cannot wait for
  // audio forever.
  ~RecognitionTask();
  // Stops at once; the handler then hears the cancellation error.
  void cancel();
  // Takes no more audio; what was appended is recognised, then the final result.
  void finish();
  // The last result or error has been handed to the queue.
  bool is_done() const;

  struct Run;

 private:
  friend class SpeechRecognizer;
  RecognitionTask() = default;
  std::shared_ptr<Run> run_;
};

}  // namespace platform
