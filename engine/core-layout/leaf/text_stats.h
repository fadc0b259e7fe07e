// TextStats: a text mount's shared text and, once scanned, the shape of its
// lines; TextScanner builds one in bounded steps.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace telso {

// White space here is exactly U+0009, U+000A, U+000D and U+0020; lines end
// at line feeds only; characters are Unicode scalar values.
struct TextStats {
  std::string text;
  // (line length in characters, number of lines), ascending by length;
  // empty when no statistics were computed.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> lines;
  // Characters that are not white space, plus one between each two words.
  std::uint64_t collapsed_length = 0;
};

class TextScanner {
 public:
  static constexpr std::size_t kChunk = 4096;
  static constexpr std::size_t kDrain = 128;

  explicit TextScanner(bool statistics) : statistics_(statistics) {}

  // One bounded step over `text` (the same text at every call); true when
  // the text is in and, with statistics, the histogram drained.
  bool scan(std::string_view text);
  std::size_t consumed() const { return copy_.size(); }
  void reserve(std::size_t bytes) { copy_.reserve(bytes); }
  std::shared_ptr<const TextStats> finish();

 private:
  bool statistics_;
  std::string copy_;
  std::uint64_t non_white = 0;
  std::uint64_t words_ = 0;
  bool in_word_ = false;
  std::uint64_t line_ = 0;
  std::map<std::uint64_t, std::uint64_t> histogram_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out_;
};

// Where the chunk starting at `from` ends: at most `limit` bytes on, never
// inside a UTF-8 character.
std::size_t chunk_end(std::string_view text, std::size_t from, std::size_t limit);

bool has_line_feed(std::string_view bytes);

}  // namespace telso
