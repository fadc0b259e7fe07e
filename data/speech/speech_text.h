// Recognition text assembly: partial texts of a task become shown and kept
// text, in the bookkeeping `BufferState` of one speech session.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/speech_recognizer.h"

namespace sonvale {

// Both texts trimmed, joined with one space when both are non-empty.
std::string join_segments(std::string_view a, std::string_view b);

// Replaces `partial` with `text`, first moving it into `committed` when
// `text` begins a new utterance; gives the display text.
std::string merge_recognition_partial(std::string& committed, std::string& partial,
                                      std::string_view text);

// Drops the errors that only say a task was cancelled or heard nothing.
std::optional<std::string> filter_speech_error(const std::optional<std::string>& error);

// The timing of a dictation result: the span of its segments with a
// positive duration, seconds from the request's start.
struct DictationTiming {
  double first_start = 0;
  double last_end = 0;
};

struct BufferState {
  std::optional<double> anchor;
  std::optional<double> pending_switch;
  std::string committed;
  std::string partial;
  std::shared_ptr<platform::RecognitionRequest> request;
  std::shared_ptr<platform::RecognitionTask> task;
  uint64_t generation = 0;
  double time_base = 0;

  std::string display() const { return join_segments(committed, partial); }
  // Gives the display text.
  std::string dictation_update(std::string_view text, const std::optional<DictationTiming>& timing);
  // Gives the text to hand out (always empty in dictation, which keeps it).
  std::string commit(bool meeting_mode);
};

}  // namespace sonvale
