// Input buffer lists as a device might hand them to the call tap's input
// procedure: channel counts, sizes and samples from the bytes. Every chunk
// holds 1 to 1024 samples, and the frames offered are all the frames sent.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/speech/call_audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t buffers = data[0] % 3;
  std::vector<platform::AudioBuffer> input;
  const uint8_t* samples = data + 4;
  size_t left = size - 4;
  for (uint32_t i = 0; i < buffers; ++i) {
    uint32_t channels = data[1 + i] % 4;
    // The size may claim less than the bytes there are, never more.
    uint32_t byte_size = static_cast<uint32_t>(left) / (1 + data[3] % 3);
    input.push_back({channels, byte_size, data[3] & 0x80 ? nullptr : samples});
  }
  sonvale::FrameChannel channel;
  size_t offered = sonvale::offer_call_input(channel, input);
  channel.close();
  size_t sent = 0;
  sonvale::FrameChannel::Message m;
  while (channel.receive(m)) {
    if (m.count == 0 || m.count > 1024) __builtin_trap();
    sent += m.count;
  }
  if (sent != offered) __builtin_trap();
  return 0;
}
