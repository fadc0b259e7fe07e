// Microphone input: the input devices, the lid state, and an audio engine
// whose input node delivers the microphone's buffers to a tap block. This is
// the narrow part of the platform's audio engine that speech sessions use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/speech_recognizer.h"
#include "support/result.h"

namespace platform {

// How a device is attached, as the platform's four-character codes.
inline constexpr uint32_t kTransportBuiltIn = 0x626c746e;             // 'bltn'
inline constexpr uint32_t kTransportAggregate = 0x67727570;           // 'grup'
inline constexpr uint32_t kTransportContinuityWireless = 0x6363776c;  // 'ccwl'
inline constexpr uint32_t kTransportContinuityWired = 0x63637764;     // 'ccwd'

struct InputDevice {
  std::string uid;
  std::string name;
  uint32_t device_id = 0;
  uint32_t transport_type = 0;     // 0 when unknown
  bool running_somewhere = false;  // in use by some process
  bool is_default = false;         // the system's default input

  friend bool operator==(const InputDevice&, const InputDevice&) = default;
};

struct AudioInputFormat {
  double sample_rate = 0;
  uint32_t channel_count = 0;
};

// Called on the engine's own thread with each captured buffer.
using InputTapBlock = std::function<void(const AudioPcmBuffer&)>;

// An audio engine and its input node (bus 0).
class AudioInputEngine {
 public:
  virtual ~AudioInputEngine() = default;
  // Voice processing (echo cancellation); false when it cannot be switched.
  virtual bool set_voice_processing_enabled(bool enabled) = 0;
  // How other audio is ducked while voice processing is on.
  virtual void set_other_audio_ducking(bool advanced, int level) = 0;
  // Selects the input device; false when the system refuses.
  virtual bool set_device_id(uint32_t device_id) = 0;
  virtual uint32_t device_id() = 0;
  // None when the node has no output format.
  virtual std::optional<AudioInputFormat> output_format() = 0;
  virtual void install_tap(uint32_t buffer_size, InputTapBlock block) = 0;
  virtual void remove_tap() = 0;
  virtual void prepare() = 0;
  // The error is the system's description, which may be empty.
  virtual support::Status<std::string> start() = 0;
  virtual void stop() = 0;
};

class AudioInputHost {
 public:
  virtual ~AudioInputHost() = default;
  // The application's own call-capture device is never listed.
  virtual std::vector<InputDevice> input_devices() = 0;
  // Whether a laptop's lid is closed (its built-in microphone then hears
  // nothing useful).
  virtual bool lid_closed() = 0;
  // Nothing when there is no input node.
  virtual std::unique_ptr<AudioInputEngine> make_engine() = 0;
};

// This machine's microphone. There is none unless the environment variable
// SONVALE_MICROPHONE names a WAV file (or "-" for a WAV stream on standard
// input): then one default input device plays it in real time, in buffers
// of the tap's size, and silence once it is over; a new engine reads the
// file again from its start. The lid is closed when an ACPI lid under
// /proc/acpi/button/lid says so.
AudioInputHost& system_audio_input();

// That stand-in over `source`, for tests.
std::unique_ptr<AudioInputHost> file_audio_input(std::string source);

// The lid state from the text of an ACPI lid's state file ("state:  closed").
bool lid_state_closed(std::string_view state_text);

// The host every caller uses: the system's unless a test put another in
// place. Returns the one replaced; nullptr restores the system's.
AudioInputHost* set_audio_input(AudioInputHost* host);
AudioInputHost& audio_input();

}  // namespace platform
