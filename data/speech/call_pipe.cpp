/*
 * Encodes, writes and reads what travels through the call pipe: one JSON configuration line, then
 * binary frames of rate, count and samples. On the reading side `CallInput` keeps one buffer for
 * both parts, so `read_line` has to come first and `read_call_frame` goes on at the byte after the
 * line feed. `call_frame_valid` stands between a frame's header and its samples, which bounds the
 * read into the fixed array. A clean end is told apart from a broken frame by where the input
 * stops.
 */
#include "data/speech/call_pipe.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "support/json_reader.h"
#include "support/json_writer.h"
#include "support/os_error.h"

namespace sonvale {

std::string call_config_json(std::string_view locale, std::span<const std::string> contextual) {
  support::JsonWriter w;
  w.begin_array();
  w.string(locale);
  w.begin_array();
  for (const auto& s : contextual) w.string(s);
  w.end_array();
  w.end_array();
  return std::move(w).take();
}

support::Result<CallConfig, support::JsonError> parse_call_config(std::string_view line) {
  constexpr std::string_view kTuple = "a tuple of size 2";
  support::JsonReader r(line);
  CallConfig config;
  support::JsonArrayReader outer(r, kTuple);
  // An array that is too short is noted here and handed to `outer.end`: `["en"]` gives length 1,
  // `[]` gives length 0.
  std::optional<std::string> pending;
  if (outer.next()) {
    config.locale = r.read_string();
    if (outer.next()) {
      support::JsonArrayReader list(r);
      while (list.next()) config.contextual_strings.push_back(r.read_string());
      list.end();
    } else {
      pending = support::json_message::invalid_length(1, kTuple);
    }
  } else {
    pending = support::json_message::invalid_length(0, kTuple);
  }
  outer.end(pending);
  r.finish();
  // The reader is asked for failure once, after all steps, so a half-filled `config` never gets
  // out.
  if (r.failed()) return support::Err{r.error()};
  return config;
}

// Both ends are included: 1024 samples pass, 0 and 1025 don't. Comparisons with NaN are false,
// which refuses such a rate without a test of its own.
bool call_frame_valid(double sample_rate, uint32_t count) {
  return count >= 1 && count <= kMaxFrameSamples && sample_rate >= kMinFrameRate &&
         sample_rate <= kMaxFrameRate;
}

std::string encode_call_frame(double sample_rate, std::span<const float> samples) {
  static_assert(sizeof(double) == 8 && sizeof(float) == 4);
  // Three samples make 12 + 12 = 24 bytes.
  std::string out(12 + 4 * samples.size(), '\0');
  uint32_t count = static_cast<uint32_t>(samples.size());
  // This machine is little-endian, as the pipe is.
  std::memcpy(out.data(), &sample_rate, 8);
  std::memcpy(out.data() + 8, &count, 4);
  // An empty span may hold a null pointer, which `memcpy` must not be given even for zero bytes.
  if (!samples.empty()) std::memcpy(out.data() + 12, samples.data(), 4 * samples.size());
  return out;
}

support::Status<std::string> write_to_pipe(int fd, const void* data, size_t n) {
  // SIGPIPE is held back on this thread while writing; one raised by a
  // failed write is taken before it is let through again.
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  const char* p = static_cast<const char*>(data);
  int failure = 0;
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    // Interrupted before anything was written, so the same bytes are tried again.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write of zero bytes sets no `errno`; it is reported as EIO, as trying again could loop
      // forever.
      failure = w < 0 ? errno : EIO;
      break;
    }
    // A pipe may take only part: after 4096 of 4108 bytes, the next round sends the last 12.
    p += w;
    n -= static_cast<size_t>(w);
  }
  if (failure == EPIPE) {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      // A zero timeout only collects a signal that is already pending and never waits for one.
      timespec zero{0, 0};
      sigtimedwait(&pipe_only, nullptr, &zero);
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (failure != 0) return support::Err{support::os_error_text(failure)};
  return support::Unit{};
}

// The descriptor is captured by number and not owned: the caller keeps it open while the source is
// in use, and closes it.
CallInput::Source CallInput::from_fd(int fd) {
  return [fd](void* dst, size_t n, std::string& error) -> long {
    while (true) {
      ssize_t got = ::read(fd, dst, n);
      if (got >= 0) return static_cast<long>(got);
      if (errno == EINTR) continue;
      error = support::os_error_text(errno);
      return -1;
    }
  };
}

// Call it only when `begin_ == end_`, because it overwrites the buffer from the start. False with
// an empty `error` means the end, false with a text means a failed read. The end is remembered, so
// the source isn't asked again.
bool CallInput::refill(std::string& error) {
  if (eof_) return false;
  long got = source_(buffer_.data(), buffer_.size(), error);
  if (got < 0) return false;
  if (got == 0) {
    eof_ = true;
    return false;
  }
  begin_ = 0;
  end_ = static_cast<size_t>(got);
  return true;
}

support::Result<std::string, std::string> CallInput::read_line() {
  std::string line;
  while (true) {
    if (begin_ == end_) {
      std::string error;
      if (!refill(error)) {
        if (!error.empty()) return support::Err{error};
        break;
      }
    }
    const char* start = buffer_.data() + begin_;
    const void* nl = std::memchr(start, '\n', end_ - begin_);
    if (nl) {
      // The count includes the line feed. Bytes behind it stay in the buffer, where `read_exact`
      // finds the first frame.
      size_t n = static_cast<const char*>(nl) - start + 1;
      line.append(start, n);
      begin_ += n;
      return line;
    }
    line.append(start, end_ - begin_);
    begin_ = end_;
  }
  return line;
}

// Takes what is buffered and refills as often as needed, so a frame may straddle two reads: with 3
// of 8 bytes left, it copies 3, refills and copies 5.
CallInput::Fill CallInput::read_exact(void* dst, size_t n, std::string& error) {
  char* out = static_cast<char*>(dst);
  while (n > 0) {
    if (begin_ == end_ && !refill(error)) return error.empty() ? Fill::End : Fill::Failed;
    size_t take = std::min(n, end_ - begin_);
    std::memcpy(out, buffer_.data() + begin_, take);
    begin_ += take;
    out += take;
    n -= take;
  }
  return Fill::Full;
}

FrameRead read_call_frame(CallInput& input, CallFrame& frame) {
  std::string error;
  auto fail = [](std::string text) { return FrameRead{FrameRead::Kind::Failed, std::move(text)}; };
  switch (input.read_exact(&frame.sample_rate, 8, error)) {
    case CallInput::Fill::Full:
      break;
    case CallInput::Fill::End:
      return {FrameRead::Kind::End, {}};
    case CallInput::Fill::Failed:
      return fail(error);
  }
  switch (input.read_exact(&frame.count, 4, error)) {
    case CallInput::Fill::Full:
      break;
    case CallInput::Fill::End:
      // With the rate already read, the end of input is no longer a clean end but a frame cut
      // short.
      return fail(std::string(kFrameCutShort));
    case CallInput::Fill::Failed:
      return fail(error);
  }
  // Must come before the samples are read: the count comes from the pipe and sets how many bytes
  // go into an array of 1024 floats.
  if (!call_frame_valid(frame.sample_rate, frame.count)) return fail(std::string(kInvalidFrame));
  switch (input.read_exact(frame.samples.data(), 4 * static_cast<size_t>(frame.count), error)) {
    case CallInput::Fill::Full:
      return {FrameRead::Kind::Frame, {}};
    case CallInput::Fill::End:
      return fail(std::string(kFrameCutShort));
    case CallInput::Fill::Failed:
      return fail(error);
  }
  return fail(std::string(kInvalidFrame));
}

}  // namespace sonvale
