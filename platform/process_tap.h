// Process audio taps: the audio that other processes play, captured through a
// tap attached to a private aggregate device whose input procedure receives
// it. This is the narrow part of the platform's audio hardware interface that
// call capture uses, with the platform's numbering of objects and statuses.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

using AudioObjectId = uint32_t;
using AudioDeviceIoProcId = uint32_t;
// 0 is success; other values are the system's status codes.
using OsStatus = int32_t;

// A process known to the audio system.
struct AudioProcess {
  std::string bundle_id;  // empty when unknown
  AudioObjectId object_id = 0;
  int32_t pid = -1;  // -1 when unknown
  bool running_input = false;
  bool running_output = false;

  friend bool operator==(const AudioProcess&, const AudioProcess&) = default;
};

// A stereo mix-down of the listed processes or, when `exclusive`, of every
// process except them.
struct TapDescription {
  std::vector<AudioObjectId> processes;
  bool exclusive = false;
  std::string uuid;
  bool is_private = false;
  int mute_behavior = 0;  // 0: the tapped audio still plays
};

struct AggregateDeviceDescription {
  std::string name;
  std::string uid;
  bool is_private = false;
  bool tap_auto_start = false;
  std::string tap_uid;
  bool tap_drift_compensation = false;
};

// The stream description of a tap, with the platform's codes.
struct StreamFormat {
  double sample_rate = 0;
  uint32_t format_id = 0;
  uint32_t format_flags = 0;
  uint32_t bytes_per_packet = 0;
  uint32_t frames_per_packet = 0;
  uint32_t bytes_per_frame = 0;
  uint32_t channels_per_frame = 0;
  uint32_t bits_per_channel = 0;
};
inline constexpr uint32_t kAudioFormatLinearPcm = 0x6c70636d;  // 'lpcm'
inline constexpr uint32_t kAudioFormatFlagIsFloat = 1u << 0;

// One buffer of an input buffer list: `channels` interleaved 32-bit float
// channels in `byte_size` bytes.
struct AudioBuffer {
  uint32_t channels = 0;
  uint32_t byte_size = 0;
  const void* data = nullptr;
};

// Called on the device's real-time thread with its input buffers: it must
// not block, allocate or take a lock that another thread may hold long.
using AudioDeviceIoProc = void (*)(std::span<const AudioBuffer> input, void* context);

class ProcessTapHost {
 public:
  virtual ~ProcessTapHost() = default;

  // Whether this system can tap processes at all.
  virtual bool process_taps_supported() = 0;
  // Empty when the list cannot be read.
  virtual std::vector<AudioProcess> audio_processes() = 0;
  // The process object of a process identifier; none when it has none.
  virtual std::optional<AudioObjectId> process_object_for_pid(int32_t pid) = 0;

  virtual OsStatus create_process_tap(const TapDescription& description, AudioObjectId& tap) = 0;
  virtual std::optional<StreamFormat> tap_format(AudioObjectId tap) = 0;
  virtual OsStatus create_aggregate_device(const AggregateDeviceDescription& description,
                                           AudioObjectId& device) = 0;
  // None when it cannot be read.
  virtual std::optional<double> nominal_sample_rate(AudioObjectId device) = 0;
  virtual OsStatus create_io_proc(AudioObjectId device, AudioDeviceIoProc proc, void* context,
                                  AudioDeviceIoProcId& proc_id) = 0;
  virtual OsStatus start_device(AudioObjectId device, AudioDeviceIoProcId proc_id) = 0;
  // After it returns the procedure is not called any more.
  virtual OsStatus stop_device(AudioObjectId device, AudioDeviceIoProcId proc_id) = 0;
  virtual OsStatus destroy_io_proc(AudioObjectId device, AudioDeviceIoProcId proc_id) = 0;
  virtual OsStatus destroy_aggregate_device(AudioObjectId device) = 0;
  virtual OsStatus destroy_process_tap(AudioObjectId tap) = 0;
};

// This machine's process taps. There are none unless the environment
// variable SONVALE_CALL_AUDIO names a stand-in "<bundle id>=<source>": then
// one process of that bundle identifier plays the WAV file at the path
// <source> (or the WAV stream on standard input for "-") in real time, and a
// tap that takes in that process hears it; any other tap hears silence.
ProcessTapHost& system_process_taps();

// That stand-in: `source` is a WAV file's path, or "-" for standard input,
// which is read when the first tap is created.
std::unique_ptr<ProcessTapHost> file_process_taps(std::string bundle_id, std::string source);

// The host every caller uses: the system's unless a test put another in
// place. Returns the one replaced; nullptr restores the system's.
ProcessTapHost* set_process_taps(ProcessTapHost* host);
ProcessTapHost& process_taps();

}  // namespace platform
