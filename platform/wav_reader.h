// WavReader: the samples of a RIFF WAVE stream as 32-bit floats, read
// frame by frame from a byte source such as a file or a pipe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "support/result.h"

namespace platform {

struct WavFormat {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint16_t bits_per_sample = 0;  // 16, 24 or 32 for integers, 32 for floats
  bool is_float = false;
};

class WavReader {
 public:
  // Reads up to `n` bytes into `dst`: the count, 0 at the end, -1 on failure.
  using Source = std::function<long(void* dst, size_t n)>;

  // Reads the header up to the first sample. Integer PCM of 16, 24 or 32
  // bits and 32-bit float samples are read, with 1 to 8 channels at 1 Hz to
  // 384 kHz. Errors: "not a WAV stream", "unsupported WAV format" or
  // "WAV stream cut short".
  static support::Result<WavReader, std::string> open(Source source);

  const WavFormat& format() const { return format_; }

  // Reads up to `max_frames` whole frames, interleaved, into `out` (room
  // for `max_frames` x channels floats); 0 at the end of the samples. A
  // frame cut short at the end is dropped. Reads without allocating.
  size_t read_frames(float* out, size_t max_frames);

  // The largest frame in bytes.
  static constexpr size_t kMaxFrameBytes = 8 * 4;

 private:
  explicit WavReader(Source source) : source_(std::move(source)) {}
  // Fills `n` bytes; false when the source ended or failed first.
  bool fill(void* dst, size_t n, size_t& got);

  Source source_;
  WavFormat format_;
  uint32_t block_align_ = 0;
  // Bytes of samples still to come; none known for a stream that does not
  // say (the size field 0xFFFFFFFF).
  uint64_t remaining_ = 0;
  bool unbounded_ = false;
  std::array<unsigned char, 4096> bytes_{};
};

}  // namespace platform
