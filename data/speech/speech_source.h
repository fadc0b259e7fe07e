// SpeechSource: what a speech session listens to.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace sonvale {

// Dictation from the given input device, else the system's default input.
struct DictationSource {
  std::optional<std::string> microphone_uid;
};

// The user's side of a meeting; the device is chosen by the meeting rules
// unless the uid names one.
struct MeetingMicrophoneSource {
  std::optional<std::string> microphone_uid;
  bool voice_processing = false;
};

// The call platform whose processes are tapped; empty means all other audio.
struct CallApplicationSource {
  std::string slug;
};

using SpeechSource = std::variant<DictationSource, MeetingMicrophoneSource, CallApplicationSource>;

}  // namespace sonvale
