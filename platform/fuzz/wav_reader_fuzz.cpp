// Any bytes as a WAV stream: the header is read or refused, the frames read
// never exceed what was asked for, and integer samples stay within -1 to 1
// (the largest rounds to 1 as a float).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  auto reader = platform::WavReader::open([&](void* dst, size_t n) -> long {
    size_t take = std::min<size_t>({n, size - at, 11});
    std::memcpy(dst, data + at, take);
    at += take;
    return static_cast<long>(take);
  });
  if (!reader) return 0;
  const auto& f = reader->format();
  if (f.channels < 1 || f.channels > 8) __builtin_trap();
  std::vector<float> out(64 * f.channels);
  while (size_t n = reader->read_frames(out.data(), 64)) {
    if (n > 64) __builtin_trap();
    if (!f.is_float) {
      for (size_t i = 0; i < n * f.channels; ++i) {
        if (!(out[i] >= -1.0f && out[i] <= 1.0f)) __builtin_trap();
      }
    }
  }
  return 0;
}
