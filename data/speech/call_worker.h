// CallWorker: the application's side of the call-transcription pipe. It
// starts `sonvale-mcp --call-speech`, sends the configuration, taps the
// call's audio into the child's input, and hands the child's replies to the
// session's callbacks.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/speech/call_audio.h"
#include "data/speech/speech_session.h"
#include "platform/process_tap.h"
#include "support/result.h"

namespace sonvale {

namespace call_message {
inline constexpr std::string_view kStoppedUnexpectedly =
    "Call transcription stopped unexpectedly. Restart the recording.";
}  // namespace call_message

// The child's reply stream, read to its end: `Partial`, `Words` and `Final`
// go to their callbacks and `Done` ends reading quietly. Anything else (a
// line that is not a reply, a read error, the end of output) ends reading
// and, unless `stopping` was already set (it is set now, in one step),
// reports "Call transcription stopped unexpectedly. Restart the recording.".
// Once `stopping` is set no more lines are handed on. `read` reads up to `n`
// bytes: the count, 0 at the end, -1 on failure.
void read_call_results(const std::function<long(void* dst, size_t n)>& read,
                       const SpeechCallbacks& callbacks, std::atomic<bool>& stopping);

class CallWorker {
 public:
  // `program` is the path of sonvale-mcp; `processes` the process objects
  // to tap (none: all audio but this application's). Failures: "Could not
  // start call transcription ({e}).", the text of the failed write of the
  // configuration, or the capture's message.
  static support::Result<std::unique_ptr<CallWorker>, std::string> start(
      const std::string& program, const std::vector<platform::AudioObjectId>& processes,
      std::string_view locale, const std::vector<std::string>& contextual_strings,
      SpeechCallbacks callbacks, platform::ProcessTapHost& taps = platform::process_taps(),
      std::shared_ptr<SpeechClock> clock = nullptr);

  // Kills the child when it is still there.
  ~CallWorker();
  CallWorker(const CallWorker&) = delete;
  CallWorker& operator=(const CallWorker&) = delete;

  // The orderly end: the capture stops and its last frames are written, the
  // replies are read up to "Done" (at most 4 s), then the child is collected.
  void finish();
  // The immediate end: the child is killed and the capture torn down;
  // replies after it are ignored.
  void kill();

  pid_t pid() const { return pid_; }
  // The child's wait status once collected.
  std::optional<int> wait_status() const { return wait_status_; }

 private:
  CallWorker() = default;
  void collect();
  void signal_child();

  pid_t pid_ = -1;
  std::optional<int> wait_status_;
  int output_fd_ = -1;  // the child's standard output; closed by the results thread
  std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<CallAudio> audio_;
  std::thread results_;
  std::atomic<bool> results_done_{false};
};

}  // namespace sonvale
