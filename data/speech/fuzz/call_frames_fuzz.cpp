// Feeds arbitrary bytes to the worker's input readers: the configuration
// line, then frames until the input ends or a frame is refused.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "data/speech/call_pipe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  // Small reads, so that fields fall across refills.
  sonvale::CallInput input([&](void* dst, size_t n, std::string&) -> long {
    size_t take = std::min<size_t>({n, size - at, 7});
    std::memcpy(dst, data + at, take);
    at += take;
    return static_cast<long>(take);
  });
  auto line = input.read_line();
  if (!line) return 0;
  auto config = sonvale::parse_call_config(*line);
  (void)config;
  sonvale::CallFrame frame;
  while (true) {
    auto read = sonvale::read_call_frame(input, frame);
    if (read.kind != sonvale::FrameRead::Kind::Frame) break;
    if (!sonvale::call_frame_valid(frame.sample_rate, frame.count)) __builtin_trap();
  }
  return 0;
}
