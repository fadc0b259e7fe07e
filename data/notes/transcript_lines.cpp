/*
 * Packs a transcript into one text buffer with a small record per line, and builds Line values
 * back from it on request. The constructor appends texts in line order, so a record needs only the
 * start of its text; names are stored once and referred to by number.
 */
#include "data/notes/transcript_lines.h"

#include <unordered_map>

#include "support/check.h"

namespace sonvale {

TranscriptLines::TranscriptLines(std::vector<Line>&& lines) {
  std::size_t total = 0;
  for (const Line& line : lines) total += line.text.size();
  // Stored files are read whole and bounded far below these.
  support::expect(total <= UINT32_MAX, "a transcript shorter than 4 GiB");
  support::expect(lines.size() < UINT32_MAX, "fewer than 4 billion lines");
  text_.reserve(total);
  entries_.reserve(lines.size());
  std::unordered_map<std::string, std::uint32_t> name_index;
  for (Line& line : lines) {
    std::uint32_t name = 0;
    if (line.name) {
      auto [it, added] = name_index.try_emplace(*line.name, static_cast<std::uint32_t>(names_.size()));
      if (added) {
        // A record has 24 bits for 1 + the index, so the largest index allowed is 2^24 - 2.
        support::expect(names_.size() < (std::size_t{1} << 24) - 1, "fewer than 16 million names");
        names_.push_back(*line.name);
      }
      name = it->second + 1;
    }
    // The offset must be taken before the text is appended. Speaker value 1 with the second name
    // is packed as 1 | 2 << 8, which is 513.
    entries_.push_back({line.start, static_cast<std::uint32_t>(text_.size()),
                        static_cast<std::uint32_t>(line.speaker) | name << 8});
    text_ += line.text;
  }
  lines.clear();
  lines.shrink_to_fit();
}

// The last line has no successor and ends with the buffer. The view points into text_, so it must
// not outlive this object.
std::string_view TranscriptLines::text(std::size_t i) const {
  const std::size_t begin = entries_[i].begin;
  const std::size_t end = i + 1 < entries_.size() ? entries_[i + 1].begin : text_.size();
  return std::string_view(text_).substr(begin, end - begin);
}

Line TranscriptLines::line(std::size_t i) const {
  const Entry& entry = entries_[i];
  Line out;
  out.speaker = static_cast<Speaker>(entry.speaker_and_name & 0xFF);
  out.start = entry.start;
  out.text = std::string(text(i));
  if (const std::uint32_t name = entry.speaker_and_name >> 8; name > 0) out.name = names_[name - 1];
  return out;
}

std::vector<Line> TranscriptLines::lines() const {
  std::vector<Line> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.push_back(line(i));
  return out;
}

}  // namespace sonvale
