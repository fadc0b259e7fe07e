// StoredCandidate and Lesson: candidate lessons of the voice-command
// learning, the file "Actions/.candidates.json".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/model/cf_date.h"
#include "data/voice/voice_action.h"
#include "support/json_error.h"
#include "support/result.h"

namespace sonvale {

struct Lesson {
  std::string phrase;  // as spoken
  std::string target;  // what the phrase is mapped to
  VoiceAction action;  // the command the lesson would create

  friend bool operator==(const Lesson&, const Lesson&) = default;
};

struct StoredCandidate {
  Lesson lesson;
  CfDate date;  // when it was learned

  friend bool operator==(const StoredCandidate&, const StoredCandidate&) = default;
};

support::Result<std::vector<StoredCandidate>, support::JsonError> read_candidates(
    std::string_view bytes);
// Compact JSON; each action in the voice-command key order.
support::Result<std::string, std::string> write_candidates(
    const std::vector<StoredCandidate>& candidates);

}  // namespace sonvale
