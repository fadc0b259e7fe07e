/*
 * Copies a text chunk by chunk and, on request, counts its characters, words and line lengths. The
 * scanner's state carries a line or word across chunk borders. With statistics, later calls to
 * scan drain the sorted histogram into a vector, and finish may follow only once scan has returned
 * true.
 */
#include "engine/core-layout/leaf/text_stats.h"

#include <algorithm>
#include <cstring>

namespace telso {

namespace {

bool continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}
bool white(unsigned char b) {
  return b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20;
}

}  // namespace

std::size_t chunk_end(std::string_view text, std::size_t from, std::size_t limit) {
  std::size_t end = std::min(text.size(), from + limit);
  if (end == text.size()) return end;
  std::size_t back = end;
  // Three steps back reach the lead byte of the longest character. With a limit of 4,096, a
  // three-byte character starting at 4,095 ends the chunk there.
  while (back > from && end - back < 3 && continuation(static_cast<unsigned char>(text[back])))
    --back;
  // The chunk ends before the character only when that character runs past
  // the limit; bytes that are not UTF-8 (continuation bytes after an ASCII
  // byte, or more of them than a character has) belong to no character.
  const auto lead = static_cast<unsigned char>(text[back]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (continuation(lead) || back == from || back + length <= end) return end;
  return back;
}

bool has_line_feed(std::string_view bytes) {
  return std::memchr(bytes.data(), '\n', bytes.size()) != nullptr;
}

bool TextScanner::scan(std::string_view text) {
  // The bytes copied so far are the read position, so no separate cursor is kept.
  const std::size_t from = copy_.size();
  if (from < text.size()) {
    const std::size_t end = chunk_end(text, from, kChunk);
    const std::string_view chunk = text.substr(from, end - from);
    copy_.append(chunk);
    const bool last = end == text.size();
    if (!statistics_) return last;
    std::uint64_t chars = 0;
    for (char ch : chunk) {
      const auto b = static_cast<unsigned char>(ch);
      if (continuation(b)) continue;
      if (b == '\n') {
        ++histogram_[line_ + chars];
        line_ = 0;
        chars = 0;
      } else {
        ++chars;
      }
      if (white(b)) {
        in_word_ = false;
      } else {
        ++non_white;
        if (!in_word_) ++words_;
        in_word_ = true;
      }
    }
    line_ += chars;
    // The last line has no line feed to close it, so it is counted here: "ab\n" gives one line of
    // 2 and one of 0.
    if (last) {
      ++histogram_[line_];
      out_.reserve(histogram_.size());
    }
    return false;
  }
  if (!statistics_) return true;
  // Taking entries from the front of the map keeps the output ascending by length.
  for (std::size_t i = 0; i < kDrain && !histogram_.empty(); ++i) {
    out_.push_back(*histogram_.begin());
    histogram_.erase(histogram_.begin());
  }
  return histogram_.empty();
}

std::shared_ptr<const TextStats> TextScanner::finish() {
  auto stats = std::make_shared<TextStats>();
  out_.shrink_to_fit();
  histogram_.clear();
  stats->text = std::move(copy_);
  stats->lines = std::move(out_);
  // "hi  yo" has 4 non-white characters and 2 words, so its length is 5. Without words the
  // subtraction is skipped, as it would wrap around.
  stats->collapsed_length = non_white + (words_ > 0 ? words_ - 1 : 0);
  return stats;
}

}  // namespace telso
