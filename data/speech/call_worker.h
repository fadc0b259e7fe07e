// CallWorker: the application's side of the call-transcription pipe. It
// starts `sonvale-mcp --call-speech`, sends the configuration and the call's
// audio frames, and hands the worker's replies to the session's callbacks.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "data/speech/call_pipe.h"
#include "data/speech/speech_session.h"
#include "support/result.h"

namespace sonvale {

namespace call_message {
inline constexpr std::string_view kStoppedUnexpectedly =
    "Call transcription stopped unexpectedly. Restart the recording.";
inline constexpr std::string_view kNoCallAudio =
    "No call audio detected yet. Check System Audio Recording permission.";
}  // namespace call_message

class CallWorker {
 public:
  // Frames waiting for the writer; a full channel drops audio.
  static constexpr size_t kChannelFrames = 64;

  // `program` is the path of sonvale-mcp; `sample_rate` the rate of the
  // captured audio. Failure: "Could not start call transcription ({e})."
  // or the text of the failed write of the configuration.
  static support::Result<std::unique_ptr<CallWorker>, std::string> start(
      const std::string& program, double sample_rate, std::string_view locale,
      const std::vector<std::string>& contextual_strings, SpeechCallbacks callbacks);

  // Kills the child when it is still there.
  ~CallWorker();
  CallWorker(const CallWorker&) = delete;
  CallWorker& operator=(const CallWorker&) = delete;

  // Offers captured mono audio without waiting, cut into frames of at most
  // 1024 samples; when the channel is full the rest of this audio is
  // dropped (false).
  bool offer_audio(std::span<const float> samples);
  // The capture is over: the frames still queued are written, then the
  // child's input is closed.
  void end_audio();

  // The orderly end: the audio ends, the replies are read up to "Done" (at
  // most 4 s), then the child is collected.
  void finish();
  // The immediate end; replies after it are ignored.
  void kill();

  pid_t pid() const { return pid_; }
  // The child's wait status once collected.
  std::optional<int> wait_status() const { return wait_status_; }

 private:
  struct Message {
    uint32_t count = 0;
    std::array<float, kMaxFrameSamples> samples;
  };

  CallWorker() = default;
  void audio_thread();
  void results_thread(SpeechCallbacks callbacks);
  void collect();
  void signal_child();

  pid_t pid_ = -1;
  std::optional<int> wait_status_;
  double sample_rate_ = 0;
  int input_fd_ = -1;   // the child's standard input; closed by the audio thread
  int output_fd_ = -1;  // the child's standard output; closed by the results thread
  std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
  std::function<void(std::string, std::optional<std::string>)> on_final_;

  std::mutex channel_mutex_;
  std::condition_variable channel_changed_;
  std::vector<Message> ring_ = std::vector<Message>(kChannelFrames);
  size_t head_ = 0, size_ = 0;
  bool channel_closed_ = false;

  std::thread audio_;
  std::thread results_;
  std::atomic<bool> results_done_{false};
};

}  // namespace sonvale
