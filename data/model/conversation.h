// Conversation: the live meeting's two word streams, and the transcript
// lines built from them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/model/meeting.h"
#include "data/model/transcript_segment.h"
#include "data/model/vocab_correction.h"

namespace sonvale {

struct Conversation {
  std::vector<TranscriptSegment> mic_words;   // the user's microphone
  std::size_t mic_final_count = 0;            // leading mic words that are final
  std::vector<TranscriptSegment> call_words;  // the call audio
  std::size_t call_final_count = 0;           // leading call words that are final
  double latest_word_time = 0;                // seconds

  friend bool operator==(const Conversation&, const Conversation&) = default;
};

// The comparison form of a recognised word: without the characters at
// either end that are neither letters nor digits, in lower case.
std::string normalize_word(std::string_view word);

// The transcript of both streams (each in time order): microphone words that
// echo the call are dropped, each stream is cut into lines at pauses and
// where the other party spoke, corrections are applied and the lines are
// ordered by start. Call lines carry `other_name` when one is given.
std::vector<Line> conversation_lines(const Conversation& conversation,
                                     const std::vector<VocabCorrection>& corrections,
                                     const std::optional<std::string>& other_name);

}  // namespace sonvale
