// WAV streams written out byte by byte, for tests of their readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

inline void put16(std::string& s, uint16_t v) {
  s.append(reinterpret_cast<const char*>(&v), 2);
}
inline void put32(std::string& s, uint32_t v) {
  s.append(reinterpret_cast<const char*>(&v), 4);
}

// A WAV stream: a "fmt " chunk of `fmt_size` bytes (16, 18 or 40) with the
// format tag (and, for 40 bytes, the extensible sub-format), an optional
// chunk before the samples, and the sample bytes.
inline std::string wav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                       const std::string& samples, uint32_t fmt_size = 16, bool extra_chunk = false,
                       std::optional<uint32_t> data_size = std::nullopt) {
  std::string body = "WAVE";
  body += "fmt ";
  put32(body, fmt_size);
  put16(body, fmt_size == 40 ? 0xFFFE : tag);
  put16(body, channels);
  put32(body, rate);
  put32(body, rate * channels * bits / 8);
  put16(body, static_cast<uint16_t>(channels * bits / 8));
  put16(body, bits);
  if (fmt_size >= 18) put16(body, static_cast<uint16_t>(fmt_size - 18));
  if (fmt_size == 40) {
    put16(body, bits);
    put32(body, 3);
    put16(body, tag);
    body.append(14, '\0');
  }
  if (extra_chunk) {
    body += "LIST";
    put32(body, 3);
    body += "abc";
    body += '\0';  // the pad byte of an odd chunk
  }
  body += "data";
  put32(body, data_size.value_or(static_cast<uint32_t>(samples.size())));
  body += samples;
  std::string out = "RIFF";
  put32(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

inline std::string int16s(std::vector<int16_t> v) {
  return std::string(reinterpret_cast<const char*>(v.data()), 2 * v.size());
}

}  // namespace platform
