// The call-transcription worker: the whole work of `sonvale-mcp --call-speech`.
#pragma once

#include <memory>
#include <string>

#include "data/speech/speech_clock.h"
#include "platform/speech_recognizer.h"
#include "support/result.h"

namespace sonvale {

// Reads the configuration line and the audio frames from `input_fd`,
// recognises them and writes the reply lines to `output_fd`, ending with
// "Done" when the input ends at a frame boundary. The error is the text for
// "Call transcription failed: {e}".
support::Status<std::string> run_call_worker(int input_fd, int output_fd,
                                             std::shared_ptr<platform::SpeechBackend> backend,
                                             std::shared_ptr<SpeechClock> clock = nullptr);

// With the process's speech backend.
support::Status<std::string> run_call_worker(int input_fd, int output_fd);

}  // namespace sonvale
