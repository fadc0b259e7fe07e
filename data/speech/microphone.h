// Microphone input for speech sessions: the choice of input device, the
// engine with its tap that feeds the session, and the signal check that
// notices a muted or lost microphone.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/speech/speech_session.h"
#include "data/speech/speech_source.h"
#include "platform/audio_input.h"
#include "support/result.h"

namespace sonvale {

namespace microphone_message {
inline constexpr std::string_view kUnavailable = "Audio input is unavailable.";
inline constexpr std::string_view kNoActiveChannels = "Audio input has no active channels.";
inline constexpr std::string_view kCouldNotStart = "Could not start audio capture.";
inline constexpr std::string_view kNoSignal =
    "No microphone signal. Check the input and mute settings.";
}  // namespace microphone_message

// The microphone sources.
using MicrophoneSource = std::variant<DictationSource, MeetingMicrophoneSource>;

// The device to select, or none for the system's default input (a chosen
// device that is the default input is used as such, without selecting it).
std::optional<platform::InputDevice> choose_input_device(
    const MicrophoneSource& source, const std::vector<platform::InputDevice>& devices,
    bool lid_closed);

// Starts the engine with a tap that feeds `core` (`append_pcm`). With voice
// processing on, an engine that does not start is tried once more without
// it and without a chosen device. Errors are the texts shown to the user.
support::Result<std::unique_ptr<platform::AudioInputEngine>, std::string> start_input_tap(
    const std::shared_ptr<SessionCore>& core, const MicrophoneSource& source,
    platform::AudioInputHost& host);

// The removal of the tap and the stop of the engine.
void stop_input_tap(platform::AudioInputEngine& engine);

// The signal check's stage: 0 signal present, 1 silent for 3 s (the input
// was restarted), 2 silent for 6 s (the warning is shown).
class SignalCheck {
 public:
  enum class Action { None, Restart, Warn, Clear };
  // One check, `silent_seconds` whole seconds after the last signal.
  Action step(int64_t silent_seconds);
  int stage() const { return stage_; }

 private:
  int stage_ = 0;
};

}  // namespace sonvale
