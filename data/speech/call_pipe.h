// The call-transcription pipe: the configuration line and the audio frames
// that the application sends to `sonvale-mcp --call-speech`, and the byte
// reader the worker reads them with.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_error.h"
#include "support/result.h"

namespace sonvale {

inline constexpr uint32_t kMaxFrameSamples = 1024;
inline constexpr double kMinFrameRate = 8000;
inline constexpr double kMaxFrameRate = 384000;

struct CallConfig {
  std::string locale;
  std::vector<std::string> contextual_strings;
};

// `["locale",["a","b"]]` without spaces and without the line feed.
std::string call_config_json(std::string_view locale, std::span<const std::string> contextual);
// The JSON array of exactly two elements (text, list of text).
support::Result<CallConfig, support::JsonError> parse_call_config(std::string_view line);

// A NaN rate is refused too.
bool call_frame_valid(double sample_rate, uint32_t count);

// One frame as written into the pipe: rate, count, samples, little-endian.
std::string encode_call_frame(double sample_rate, std::span<const float> samples);

// Writes all of `data` to a pipe. A reader that has gone away makes this an
// ordinary failure (EPIPE), never a signal that ends the process. The error
// is the system's text.
support::Status<std::string> write_to_pipe(int fd, const void* data, size_t n);

// Buffered reading from a byte source such as a pipe. The source reads up to
// `n` bytes into `dst` and answers the count (0 at the end), or -1 with
// `error` set to the system's text.
class CallInput {
 public:
  using Source = std::function<long(void* dst, size_t n, std::string& error)>;
  explicit CallInput(Source source) : source_(std::move(source)) {}

  // One line with its line feed (without one at the end of input).
  support::Result<std::string, std::string> read_line();

  enum class Fill { Full, End, Failed };
  // `End` when the input ends before `n` bytes (some may have been read).
  Fill read_exact(void* dst, size_t n, std::string& error);

  // A source over a file descriptor; errors read "Bad file descriptor (os error 9)".
  static Source from_fd(int fd);

 private:
  bool refill(std::string& error);
  Source source_;
  std::array<char, 8192> buffer_{};
  size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
};

// The text of a frame cut short, as readers of exact byte counts word it.
inline constexpr std::string_view kFrameCutShort = "failed to fill whole buffer";
inline constexpr std::string_view kInvalidFrame = "invalid data";

struct CallFrame {
  double sample_rate = 0;
  uint32_t count = 0;
  std::array<float, kMaxFrameSamples> samples{};
};

struct FrameRead {
  enum class Kind { Frame, End, Failed } kind = Kind::End;
  std::string error;
};
// The next frame; `End` when the input ends before or inside its rate.
FrameRead read_call_frame(CallInput& input, CallFrame& frame);

}  // namespace sonvale
