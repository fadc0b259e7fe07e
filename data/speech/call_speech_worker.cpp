/*
 * Runs one transcription from the configuration line to "Done". The line sets up a recognition
 * core, whose callbacks write replies from a private queue while this thread reads frames and
 * appends their audio. The end of input finishes the task before "Done" goes out; a broken frame
 * returns an error without it.
 */
#include "data/speech/call_speech_worker.h"

#include "data/speech/call_pipe.h"
#include "data/speech/call_reply.h"
#include "data/speech/speech_session.h"
#include "platform/serial_queue.h"
#include "support/try.h"

namespace sonvale {

namespace {

using namespace std::chrono_literals;

// Ends the session's tasks when the worker leaves early, so that nothing
// keeps recognising after it.
struct StopOnExit {
  // Shares ownership, so the core is still there when the guard runs. It runs on every return
  // after its creation, the normal one included.
  std::shared_ptr<SessionCore> core;
  ~StopOnExit() {
    if (!core) return;
    core->stopped.store(true);
    stop_session_audio(*core, true);
  }
};

}  // namespace

support::Status<std::string> run_call_worker(int input_fd, int output_fd,
                                             std::shared_ptr<platform::SpeechBackend> backend,
                                             std::shared_ptr<SpeechClock> clock) {
  CallInput input(CallInput::from_fd(input_fd));
  SUPPORT_TRY(auto line, input.read_line());
  auto config = parse_call_config(line);
  if (!config) return support::Err{config.error().to_string()};

  // Shared by the callbacks, so the writer lives as long as any of them, even past this function's
  // return.
  auto out = std::make_shared<ReplyWriter>(output_fd);
  SpeechCallbacks callbacks;
  callbacks.on_partial = [out](std::string text) {
    out->write_reply(Reply::partial(std::move(text)));
  };
  callbacks.on_words = [out](std::vector<TranscriptSegment> words) {
    out->write_reply(Reply::timed(std::move(words)));
  };
  callbacks.on_final = [out](std::string text, std::optional<std::string> error) {
    out->write_reply(Reply::final_text(std::move(text), std::move(error)));
  };
  // The pipe has no reply for levels, so they are dropped.
  callbacks.on_level = [](double) {};

  SUPPORT_TRY(auto made,
              recognition_core(config->locale, std::move(config->contextual_strings), true,
                               std::move(callbacks), std::move(backend), std::move(clock)));
  std::shared_ptr<SessionCore> core = std::move(made);
  StopOnExit guard{core};

  // Results arrive in order on one private queue: there is no main loop here.
  core->recognizer->set_queue(std::make_shared<platform::SerialQueue>("call-speech"));
  spawn_recognition_task(core, 0);
  auto last_check = core->clock->now();

  CallFrame frame;
  while (true) {
    FrameRead read = read_call_frame(input, frame);
    if (read.kind == FrameRead::Kind::End) break;
    if (read.kind == FrameRead::Kind::Failed) return support::Err{read.error};
    auto now = core->clock->now();
    // Checked as frames arrive, at most once a second: frames of 1024 samples at 48000 Hz come
    // about every 21 ms, so some 47 pass between checks.
    if (now - last_check >= 1s) {
      static_rollover_check(core);
      last_check = now;
    }
    // A frame that yields no buffer is skipped and the session goes on.
    if (auto buffer = mono_pcm(frame.samples.data(), frame.count, frame.sample_rate)) {
      append_pcm(*core, *buffer);
    }
  }
  // Must come before "Done": the writer drops every reply after it, so a final text sent later
  // would be lost.
  finish_task(core);
  out->write_reply(Reply::done());
  return support::Unit{};
}

support::Status<std::string> run_call_worker(int input_fd, int output_fd) {
  return run_call_worker(input_fd, output_fd, platform::speech_backend());
}

}  // namespace sonvale
