// Reply: one answer line of the call-transcription worker.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/model/transcript_segment.h"
#include "support/json_error.h"
#include "support/result.h"

namespace sonvale {

struct Reply {
  enum class Kind { Partial, Words, Final, Done };
  Kind kind = Kind::Done;
  std::string text;                      // Partial, Final
  std::vector<TranscriptSegment> words;  // Words
  std::optional<std::string> error;      // Final

  static Reply partial(std::string text) { return {Kind::Partial, std::move(text), {}, {}}; }
  static Reply timed(std::vector<TranscriptSegment> words) {
    return {Kind::Words, {}, std::move(words), {}};
  }
  static Reply final_text(std::string text, std::optional<std::string> error) {
    return {Kind::Final, std::move(text), {}, std::move(error)};
  }
  static Reply done() { return {}; }

  bool operator==(const Reply&) const = default;
};

// {"Partial":T}, {"Words":[...]}, {"Final":[T,null|E]} or "Done", compact.
std::string reply_json(const Reply& reply);

// One reply line (without its line feed), as the application reads it.
support::Result<Reply, support::JsonError> parse_reply(std::string_view line);

// Writes whole reply lines to a file descriptor, one at a time, flushed.
// Write errors are ignored: the reader may be gone. Nothing is written
// after `Done`, so that it stays the last line.
class ReplyWriter {
 public:
  explicit ReplyWriter(int fd) : fd_(fd) {}
  void write_reply(const Reply& reply);

 private:
  std::mutex mutex_;
  int fd_;
  bool done_ = false;
};

}  // namespace sonvale
