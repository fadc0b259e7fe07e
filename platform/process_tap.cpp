/*
 * Provides two tap hosts, one that refuses everything and one that plays a WAV stream as if it
 * were a process, and picks the one that callers get. With the second, a tap opens the stream, an
 * aggregate device finds that tap by its uuid, and a procedure set on the device is called from
 * the device's own thread once it is started. The host's mutex guards the maps of taps and
 * devices, while each device has a second mutex just for its stop signal. A host set with
 * set_process_taps goes before the system's.
 */
#include "platform/process_tap.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/wav_reader.h"
#include "support/named_thread.h"

namespace platform {

namespace {

// The platform's codes for a failure it does not explain and for an object
// it does not know.
constexpr OsStatus kUnspecifiedError = 0x77686174;  // 'what'
constexpr OsStatus kBadObject = 0x216f626a;         // '!obj'

// Creating a tap or a device fails with the unexplained error; calls that need an existing object
// answer kBadObject, since no object can exist here.
class UnavailableTaps final : public ProcessTapHost {
 public:
  bool process_taps_supported() override { return false; }
  std::vector<AudioProcess> audio_processes() override { return {}; }
  std::optional<AudioObjectId> process_object_for_pid(int32_t) override { return std::nullopt; }
  OsStatus create_process_tap(const TapDescription&, AudioObjectId&) override {
    return kUnspecifiedError;
  }
  std::optional<StreamFormat> tap_format(AudioObjectId) override { return std::nullopt; }
  OsStatus create_aggregate_device(const AggregateDeviceDescription&, AudioObjectId&) override {
    return kUnspecifiedError;
  }
  std::optional<double> nominal_sample_rate(AudioObjectId) override { return std::nullopt; }
  OsStatus create_io_proc(AudioObjectId, AudioDeviceIoProc, void*, AudioDeviceIoProcId&) override {
    return kBadObject;
  }
  OsStatus start_device(AudioObjectId, AudioDeviceIoProcId) override { return kBadObject; }
  OsStatus stop_device(AudioObjectId, AudioDeviceIoProcId) override { return kBadObject; }
  OsStatus destroy_io_proc(AudioObjectId, AudioDeviceIoProcId) override { return kBadObject; }
  OsStatus destroy_aggregate_device(AudioObjectId) override { return kBadObject; }
  OsStatus destroy_process_tap(AudioObjectId) override { return kBadObject; }
};

// One process that plays a WAV stream; its tap's device delivers the stream
// in real time, in cycles of 512 frames, and silence once it is over.
class FileProcessTaps final : public ProcessTapHost {
 public:
  FileProcessTaps(std::string bundle_id, std::string source)
      : bundle_id_(std::move(bundle_id)), source_(std::move(source)) {}
  ~FileProcessTaps() override {
    std::lock_guard lock(mutex_);
    // Each thread uses its Device by reference, and destroying a std::thread that is still
    // joinable ends the program, so all are joined before the map goes.
    for (auto& [id, device] : devices_) stop(*device);
  }

  bool process_taps_supported() override { return true; }
  std::vector<AudioProcess> audio_processes() override {
    return {AudioProcess{bundle_id_, kProcessObject, -1, false, true}};
  }
  std::optional<AudioObjectId> process_object_for_pid(int32_t) override { return std::nullopt; }

  OsStatus create_process_tap(const TapDescription& description, AudioObjectId& tap) override {
    bool listed = std::find(description.processes.begin(), description.processes.end(),
                            kProcessObject) != description.processes.end();
    auto made = std::make_shared<Tap>();
    made->uuid = description.uuid;
    // A tap hears the process if it is listed and the list is inclusive, or unlisted and the list
    // is exclusive. An empty exclusive list gives false != true, so it hears; an empty inclusive
    // one gives false != false, so it gets silence.
    made->hears = listed != description.exclusive;
    // A descriptor of its own, also for standard input.
    int fd = source_ == "-" ? ::fcntl(0, F_DUPFD_CLOEXEC, 0)
                            : ::open(source_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kUnspecifiedError;
    // Stored before the WAV header is read, so that the Tap closes the descriptor if that fails.
    made->fd = fd;
    auto reader = WavReader::open([fd](void* dst, size_t n) -> long {
      while (true) {
        ssize_t r = ::read(fd, dst, n);
        if (r < 0 && errno == EINTR) continue;
        return static_cast<long>(r);
      }
    });
    if (!reader) return kUnspecifiedError;
    made->reader.emplace(std::move(*reader));
    // Locked only now, because reading the header from standard input can block and would hold up
    // every other call.
    std::lock_guard lock(mutex_);
    tap = next_id_++;
    taps_[tap] = std::move(made);
    return 0;
  }

  std::optional<StreamFormat> tap_format(AudioObjectId tap) override {
    std::lock_guard lock(mutex_);
    auto it = taps_.find(tap);
    if (it == taps_.end()) return std::nullopt;
    const WavFormat& f = it->second->reader->format();
    // Samples are 32-bit floats, so a stereo frame takes 8 bytes.
    uint32_t frame_bytes = 4u * f.channels;
    return StreamFormat{static_cast<double>(f.sample_rate),
                        kAudioFormatLinearPcm,
                        kAudioFormatFlagIsFloat | kFormatFlagIsPacked,
                        frame_bytes,
                        1,
                        frame_bytes,
                        f.channels,
                        32};
  }

  OsStatus create_aggregate_device(const AggregateDeviceDescription& description,
                                   AudioObjectId& device) override {
    std::lock_guard lock(mutex_);
    for (auto& [id, tap] : taps_) {
      // Only the description's tap_uid decides here; the tap must therefore exist before its
      // device.
      if (tap->uuid != description.tap_uid) continue;
      auto made = std::make_unique<Device>();
      made->tap = tap;
      device = next_id_++;
      devices_[device] = std::move(made);
      return 0;
    }
    return kBadObject;
  }

  std::optional<double> nominal_sample_rate(AudioObjectId device) override {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    if (it == devices_.end()) return std::nullopt;
    return it->second->tap->reader->format().sample_rate;
  }

  OsStatus create_io_proc(AudioObjectId device, AudioDeviceIoProc proc, void* context,
                          AudioDeviceIoProcId& proc_id) override {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    if (it == devices_.end() || !proc) return kBadObject;
    it->second->proc = proc;
    it->second->context = context;
    // start_device and destroy_io_proc check this id; stop_device ignores it.
    proc_id = next_id_++;
    it->second->proc_id = proc_id;
    return 0;
  }

  OsStatus start_device(AudioObjectId device, AudioDeviceIoProcId proc_id) override {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    // The id alone is not enough: it stays in place after destroy_io_proc, and a device that never
    // had a procedure holds 0. The null procedure catches both.
    if (it == devices_.end() || it->second->proc_id != proc_id || !it->second->proc) {
      return kBadObject;
    }
    Device& d = *it->second;
    // Starting a running device succeeds and changes nothing. After a stop the thread has been
    // joined, so the device can start again and reads on from where the stream stood.
    if (d.thread.joinable()) return 0;
    d.stopping = false;
    // The reference stays valid while the map changes, because the map holds the Device through a
    // pointer and stop joins the thread before the Device is erased.
    auto thread = support::start_named_thread("sonvale.call-tap-device", [&d] { run(d); });
    if (!thread) return kUnspecifiedError;
    d.thread = std::move(*thread);
    return 0;
  }

  OsStatus stop_device(AudioObjectId device, AudioDeviceIoProcId) override {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    if (it == devices_.end()) return kBadObject;
    stop(*it->second);
    return 0;
  }

  OsStatus destroy_io_proc(AudioObjectId device, AudioDeviceIoProcId proc_id) override {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    if (it == devices_.end() || it->second->proc_id != proc_id) return kBadObject;
    // The thread reads proc without a lock, so it has to be gone before proc is cleared.
    stop(*it->second);
    it->second->proc = nullptr;
    return 0;
  }

  OsStatus destroy_aggregate_device(AudioObjectId device) override {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    if (it == devices_.end()) return kBadObject;
    stop(*it->second);
    devices_.erase(it);
    return 0;
  }

  OsStatus destroy_process_tap(AudioObjectId tap) override {
    std::lock_guard lock(mutex_);
    // Drops only the map's share: a device made from the tap keeps it, and its open descriptor,
    // until the device is destroyed.
    return taps_.erase(tap) ? 0 : kBadObject;
  }

 private:
  static constexpr AudioObjectId kProcessObject = 40;
  static constexpr uint32_t kFormatFlagIsPacked = 1u << 3;
  static constexpr size_t kCycleFrames = 512;

  struct Tap {
    std::string uuid;
    bool hears = false;
    int fd = -1;
    std::optional<WavReader> reader;
    ~Tap() {
      if (fd >= 0) ::close(fd);
    }
  };

  struct Device {
    std::shared_ptr<Tap> tap;
    AudioDeviceIoProc proc = nullptr;
    void* context = nullptr;
    AudioDeviceIoProcId proc_id = 0;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
  };

  static void stop(Device& d) {
    {
      std::lock_guard lock(d.mutex);
      // Set under the lock so that the thread cannot miss the signal between testing the flag and
      // going to sleep.
      d.stopping = true;
    }
    d.changed.notify_all();
    if (d.thread.joinable()) d.thread.join();
  }

  // The device's cycle: read (or make silence), call the procedure, wait for
  // the time the audio takes to play.
  static void run(Device& d) {
    WavReader& reader = *d.tap->reader;
    const WavFormat& f = reader.format();
    std::vector<float> samples(kCycleFrames * f.channels);
    bool ended = !d.tap->hears;
    auto start = std::chrono::steady_clock::now();
    uint64_t played = 0;
    while (true) {
      size_t frames = ended ? 0 : reader.read_frames(samples.data(), kCycleFrames);
      if (frames == 0) {
        // Stays set, so the reader is not asked again after its end; from here on each cycle is a
        // full 512 frames of silence.
        ended = true;
        frames = kCycleFrames;
        std::fill(samples.begin(), samples.end(), 0.0f);
      }
      // The last cycle of the stream may hold fewer than 512 frames, and the byte size then
      // shrinks with it.
      AudioBuffer buffer{f.channels, static_cast<uint32_t>(frames * f.channels * 4),
                         samples.data()};
      d.proc(std::span<const AudioBuffer>(&buffer, 1), d.context);
      played += frames;
      // Counted from the start over all frames played, so that small delays do not add up. At
      // 48000 Hz three full cycles make 1536 frames, due 32 ms after the start.
      auto due =
          start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(static_cast<double>(played) / f.sample_rate));
      std::unique_lock lock(d.mutex);
      // Returns true only when stopping is set, which ends the thread; reaching the due time gives
      // false and starts the next cycle. The flag is tested even when the due time has already
      // passed.
      if (d.changed.wait_until(lock, due, [&] { return d.stopping; })) return;
    }
  }

  std::string bundle_id_;
  std::string source_;
  std::mutex mutex_;
  AudioObjectId next_id_ = 100;
  std::map<AudioObjectId, std::shared_ptr<Tap>> taps_;
  std::map<AudioObjectId, std::unique_ptr<Device>> devices_;
};

std::atomic<ProcessTapHost*> current{nullptr};

}  // namespace

ProcessTapHost& system_process_taps() {
  static ProcessTapHost* host = []() -> ProcessTapHost* {
    const char* spec = std::getenv("SONVALE_CALL_AUDIO");
    std::string_view text = spec ? spec : "";
    auto eq = text.find('=');
    // Both sides of the first "=" must have text. Later ones belong to the source: "app=a=b.wav"
    // gives "app" and "a=b.wav".
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == text.size()) {
      return new UnavailableTaps();
    }
    return file_process_taps(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)))
        .release();
  }();
  return *host;
}

std::unique_ptr<ProcessTapHost> file_process_taps(std::string bundle_id, std::string source) {
  return std::make_unique<FileProcessTaps>(std::move(bundle_id), std::move(source));
}

ProcessTapHost* set_process_taps(ProcessTapHost* host) {
  // The host is not owned, so it must outlive its use here. The result is nullptr if the system's
  // was in place, and passing it back restores that state.
  return current.exchange(host);
}

ProcessTapHost& process_taps() {
  ProcessTapHost* h = current.load();
  return h ? *h : system_process_taps();
}

}  // namespace platform
