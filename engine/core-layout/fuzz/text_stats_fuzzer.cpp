// Texts of any bytes (valid or not as UTF-8, long lines, CR and LF mixed):
// the chunked scanner's statistics equal a one-pass count, and staging a
// text against any earlier text ends with exactly that text.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "engine/core-layout/leaf/text_staging.h"
#include "engine/core-layout/leaf/text_stats.h"

namespace {

using namespace telso;

void require(bool fact) {
  if (!fact) std::abort();
}

TextStats one_pass(std::string_view text) {
  TextStats s;
  std::map<std::uint64_t, std::uint64_t> lines;
  std::uint64_t line = 0, non_white = 0, words = 0;
  bool in_word = false;
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b & 0xC0) == 0x80) continue;
    if (b == '\n') {
      ++lines[line];
      line = 0;
    } else {
      ++line;
    }
    if (b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20) {
      in_word = false;
    } else {
      ++non_white;
      if (!in_word) ++words;
      in_word = true;
    }
  }
  if (!text.empty()) ++lines[line];
  s.lines.assign(lines.begin(), lines.end());
  s.collapsed_length = non_white + (words > 0 ? words - 1 : 0);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // With its top bit set, the first byte repeats the rest past one or more
  // 4,096-byte chunks; the second chooses the earlier text the staging
  // compares with and whether statistics are wanted.
  const std::uint8_t repeat = data[0];
  const std::uint8_t earlier = data[1];
  const std::string_view piece(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t target = (repeat & 0x80) ? TextScanner::kChunk * (1 + repeat % 8) : 0;
  std::string text(piece);
  while (!piece.empty() && text.size() < target) text.append(piece);

  TextScanner scanner(true);
  std::size_t calls = 0;
  std::size_t consumed = 0;
  while (!scanner.scan(text)) {
    require(scanner.consumed() - consumed <= TextScanner::kChunk);
    consumed = scanner.consumed();
    require(++calls <= text.size() + 1000);
  }
  const auto stats = scanner.finish();
  const TextStats expected = one_pass(text);
  require(stats->text == text);
  require(stats->lines == expected.lines);
  require(stats->collapsed_length == expected.collapsed_length);

  std::shared_ptr<const TextStats> current;
  if (earlier % 4 == 1) current = stats;    // the same text
  if (earlier % 4 == 2 && !text.empty()) {  // the same length, one byte changed
    std::string changed = text;
    changed[(earlier * 131u) % changed.size()] ^= 1;
    current = std::make_shared<const TextStats>(TextStats{changed, {}, 0});
  }
  if (earlier % 4 == 3)
    current = std::make_shared<const TextStats>(TextStats{text.substr(0, text.size() / 2), {}, 0});
  TextStaging progress;
  StagedText staged;
  std::size_t steps = 0;
  do {
    staged = stage_text(progress, text, current, (earlier & 4) != 0);
    require(++steps <= text.size() / 1024 + 8);
  } while (staged.kind == StagedText::Kind::More);
  if (staged.kind == StagedText::Kind::Unchanged) {
    require(current && current->text == text);
  } else {
    require(text.empty() ? staged.text == nullptr : staged.text && staged.text->text == text);
    if (staged.text && (earlier & 4) && text.size() > TextScanner::kChunk)
      require(staged.text->lines == expected.lines);
  }
  require(!progress.active);
  return 0;
}
