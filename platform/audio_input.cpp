/*
 * Plays a WAV file or standard input as if it were a microphone. A FileAudioInput host makes
 * engines, and each started engine runs a thread that reads frames, splits them by channel and
 * passes them to the tap block at the pace of real time. A tap must be installed before start, and
 * stop ends the thread. At the end of the stream the engine goes on delivering silence, as an open
 * microphone would.
 */
#include "platform/audio_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/wav_reader.h"
#include "support/named_thread.h"

namespace platform {

namespace {

constexpr uint32_t kFileDeviceId = 1;

// Retries reads interrupted by a signal, so those do not look like errors. The source borrows the
// descriptor and must not be used after it is closed.
WavReader::Source fd_source(int fd) {
  return [fd](void* dst, size_t n) -> long {
    while (true) {
      ssize_t r = ::read(fd, dst, n);
      if (r < 0 && errno == EINTR) continue;
      return static_cast<long>(r);
    }
  };
}

// A WAV stream and the descriptor it reads from.
struct WavInput {
  int fd = -1;
  std::optional<WavReader> reader;
  // The reader's source holds only the descriptor's number, so both live and end together here.
  ~WavInput() {
    if (fd >= 0) ::close(fd);
  }
  static std::shared_ptr<WavInput> open(const std::string& source) {
    auto input = std::make_shared<WavInput>();
    // A descriptor of its own, also for standard input.
    input->fd = source == "-" ? ::fcntl(0, F_DUPFD_CLOEXEC, 0)
                              : ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (input->fd < 0) return nullptr;
    auto reader = WavReader::open(fd_source(input->fd));
    // Returning drops input, whose destructor closes the descriptor.
    if (!reader) return nullptr;
    input->reader.emplace(std::move(*reader));
    return input;
  }
};

class FileInputEngine final : public AudioInputEngine {
 public:
  explicit FileInputEngine(std::shared_ptr<WavInput> input) : input_(std::move(input)) {}
  ~FileInputEngine() override { stop(); }

  bool set_voice_processing_enabled(bool) override { return false; }
  void set_other_audio_ducking(bool, int) override {}
  bool set_device_id(uint32_t device_id) override { return device_id == kFileDeviceId; }
  uint32_t device_id() override { return kFileDeviceId; }
  std::optional<AudioInputFormat> output_format() override {
    // input_ is null when the source could not be opened; the engine still exists, but has no
    // format and fails to start.
    if (!input_) return std::nullopt;
    const WavFormat& f = input_->reader->format();
    return AudioInputFormat{static_cast<double>(f.sample_rate), f.channels};
  }
  void install_tap(uint32_t buffer_size, InputTapBlock block) override {
    std::lock_guard lock(mutex_);
    buffer_size_ = buffer_size;
    block_ = std::move(block);
  }
  void remove_tap() override {
    // Must come before the lock: stop takes the same mutex, and the thread calls block_ without
    // holding it.
    stop();
    std::lock_guard lock(mutex_);
    block_ = nullptr;
  }
  void prepare() override {}
  support::Status<std::string> start() override {
    std::lock_guard lock(mutex_);
    if (!input_ || !block_ || buffer_size_ == 0) return support::Err{std::string()};
    // A second start while the thread is held succeeds without making another.
    if (thread_.joinable()) return support::Unit{};
    // Cleared before the thread exists; left over from an earlier stop, it would end the new run
    // after one buffer.
    stopping_ = false;
    auto thread = support::start_named_thread("sonvale.microphone", [this] { run(); });
    if (!thread) return support::Err{thread.error()};
    thread_ = std::move(*thread);
    return support::Unit{};
  }
  void stop() override {
    {
      // The lock is released before the join, because run needs the mutex to see stopping_ and
      // finish; holding it would deadlock.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    // The tap block may call stop on the engine's own thread, which cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

 private:
  void run() {
    WavReader& reader = *input_->reader;
    const WavFormat& f = reader.format();
    // Copied once, so the buffers allocated below keep matching it during the whole run.
    uint32_t frames_per_buffer = buffer_size_;
    auto buffer = AudioPcmBuffer::make(f.sample_rate, f.channels, frames_per_buffer);
    std::vector<float> interleaved(static_cast<size_t>(frames_per_buffer) * f.channels);
    bool ended = false;
    auto start = std::chrono::steady_clock::now();
    uint64_t played = 0;
    while (true) {
      size_t frames = ended ? 0 : reader.read_frames(interleaved.data(), frames_per_buffer);
      // Once the stream has ended it is not read again, and each later buffer is a full one of
      // zeros.
      if (frames == 0) {
        ended = true;
        frames = frames_per_buffer;
        std::fill(interleaved.begin(), interleaved.end(), 0.0f);
      }
      // The last read may be short, so the length is set for each buffer.
      buffer->set_frame_length(static_cast<uint32_t>(frames));
      for (uint32_t c = 0; c < f.channels; ++c) {
        auto channel = buffer->channel(c);
        // Samples arrive frame by frame: with 2 channels, frame 3 of channel 1 is at index 7.
        for (size_t i = 0; i < frames; ++i) channel[i] = interleaved[i * f.channels + c];
      }
      // Called without the mutex, so the block can call stop.
      block_(*buffer);
      played += frames;
      // Due times count from the start of the run, so small delays do not add up. At 48000 Hz with
      // 4800 frames per buffer, the wait after the tenth buffer ends at 1 second.
      auto due =
          start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(static_cast<double>(played) / f.sample_rate));
      std::unique_lock lock(mutex_);
      // True only when stop was requested, which also cuts the wait short; on a timeout the next
      // buffer follows.
      if (changed_.wait_until(lock, due, [&] { return stopping_; })) return;
    }
  }

  std::shared_ptr<WavInput> input_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint32_t buffer_size_ = 0;
  InputTapBlock block_;
  bool stopping_ = false;
  std::thread thread_;
};

bool any_lid_closed() {
  std::error_code ec;
  // With the error code form, a machine without this folder gives an empty loop and so false, not
  // an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/acpi/button/lid", ec)) {
    std::ifstream in(entry.path() / "state");
    std::stringstream text;
    text << in.rdbuf();
    if (lid_state_closed(text.str())) return true;
  }
  return false;
}

class FileAudioInput final : public AudioInputHost {
 public:
  explicit FileAudioInput(std::string source) : source_(std::move(source)) {}

  std::vector<InputDevice> input_devices() override {
    // An empty source means no microphone: no device is listed and make_engine returns null.
    if (source_.empty()) return {};
    std::string name =
        source_ == "-" ? "Standard input" : std::filesystem::path(source_).filename().string();
    return {InputDevice{"file:" + source_, name, kFileDeviceId, 0, true, true}};
  }
  bool lid_closed() override { return any_lid_closed(); }
  std::unique_ptr<AudioInputEngine> make_engine() override {
    if (source_.empty()) return nullptr;
    std::shared_ptr<WavInput> input;
    if (source_ == "-") {
      // The stream goes on where the last engine left it.
      std::lock_guard lock(mutex_);
      // Standard input cannot be reopened from its beginning, so engines share one reader. A
      // failed open leaves null and is tried again next time.
      if (!standard_input_) standard_input_ = WavInput::open(source_);
      input = standard_input_;
    } else {
      // A file is opened anew, so each engine starts at its beginning.
      input = WavInput::open(source_);
    }
    return std::make_unique<FileInputEngine>(std::move(input));
  }

 private:
  std::string source_;
  std::mutex mutex_;
  std::shared_ptr<WavInput> standard_input_;
};

std::atomic<AudioInputHost*> current{nullptr};

}  // namespace

bool lid_state_closed(std::string_view state_text) {
  auto colon = state_text.find(':');
  if (colon == std::string_view::npos) return false;
  auto value = state_text.substr(colon + 1);
  auto begin = value.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return false;
  // Only the start is compared, which tolerates a trailing newline: "state:   closed\n" gives true
  // and "state: open" false.
  return value.substr(begin).starts_with("closed");
}

std::unique_ptr<AudioInputHost> file_audio_input(std::string source) {
  return std::make_unique<FileAudioInput>(std::move(source));
}

AudioInputHost& system_audio_input() {
  static AudioInputHost* host = [] {
    const char* source = std::getenv("SONVALE_MICROPHONE");
    // The variable is read once, on the first call. The host is released and never destroyed, so
    // references to it stay valid until the process ends.
    return file_audio_input(source ? source : "").release();
  }();
  return *host;
}

AudioInputHost* set_audio_input(AudioInputHost* host) {
  // The host is not owned; null brings back the system's.
  return current.exchange(host);
}

AudioInputHost& audio_input() {
  AudioInputHost* h = current.load();
  return h ? *h : system_audio_input();
}

}  // namespace platform
