// Call audio capture: the processes of a call platform tapped through a
// private aggregate device, mixed to mono, cut into frames and written to
// the call-transcription worker's input.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "data/speech/frame_channel.h"
#include "data/speech/speech_clock.h"
#include "platform/process_tap.h"
#include "support/result.h"

namespace sonvale {

namespace call_message {
inline constexpr std::string_view kCallAppUnavailable =
    "Call app audio is unavailable. Check that the call is still active.";
inline constexpr std::string_view kNoTapSupport = "System audio tap requires macOS 14.2+.";
inline constexpr std::string_view kTapFormatUnreadable = "Couldn't read call audio tap format.";
inline constexpr std::string_view kUnsupportedFormat = "Unsupported call audio format.";
inline constexpr std::string_view kNoCallAudio =
    "No call audio detected yet. Check System Audio Recording permission.";
}  // namespace call_message

inline constexpr std::string_view kCallCaptureDeviceName = "Sonvale Call Capture";

// The process objects to tap for the platform `slug`, in the order listed;
// an empty slug gives an empty list (all audio but this application's).
support::Result<std::vector<platform::AudioObjectId>, std::string> call_app_process_objects(
    std::string_view slug, const std::vector<platform::AudioProcess>& processes);

// The input procedure's work: the first buffer's frames (two interleaved
// channels, or one channel with a second buffer of one channel, averaged;
// else the first channel) offered to the channel in chunks of 1024. When the
// channel is full the rest of the input is dropped. Answers the frames sent.
size_t offer_call_input(FrameChannel& channel, std::span<const platform::AudioBuffer> input);

class CallAudio {
 public:
  using OnFinal = std::function<void(std::string, std::optional<std::string>)>;

  // Taps the processes (none: every process but this one) and writes their
  // audio, as frames, to `child_input`, which it owns from now on and
  // closes when the capture ends (or at once when it cannot start, leaving
  // nothing else behind). Failures are the texts shown to the user.
  static support::Result<std::unique_ptr<CallAudio>, std::string> start(
      platform::ProcessTapHost& host, const std::vector<platform::AudioObjectId>& processes,
      int child_input, std::shared_ptr<std::atomic<bool>> stopping, OnFinal on_final,
      std::shared_ptr<SpeechClock> clock = nullptr);

  // The teardown: the device stops, the frames still queued are written and
  // the child's input is closed, then the device and the tap go.
  ~CallAudio();
  CallAudio(const CallAudio&) = delete;
  CallAudio& operator=(const CallAudio&) = delete;

  double sample_rate() const { return rate_; }

 private:
  CallAudio() = default;
  void writer();

  platform::ProcessTapHost* host_ = nullptr;
  platform::AudioObjectId tap_ = 0;
  platform::AudioObjectId device_ = 0;
  std::optional<platform::AudioDeviceIoProcId> proc_;
  bool tap_made_ = false;
  bool device_made_ = false;
  double rate_ = 0;
  int child_input_ = -1;
  std::shared_ptr<std::atomic<bool>> stopping_;
  OnFinal on_final_;
  std::shared_ptr<SpeechClock> clock_;
  FrameChannel channel_;
  std::thread writer_;
};

}  // namespace sonvale
