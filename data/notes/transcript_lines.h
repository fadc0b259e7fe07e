// TranscriptLines: a meeting's transcript as the notes library keeps it,
// every line's text in one buffer and sixteen bytes of record per line, in
// place of a Line of 88 bytes and a heap block per text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/model/meeting.h"

namespace sonvale {

class TranscriptLines {
 public:
  TranscriptLines() = default;
  // Takes the lines' texts; the vector is left empty.
  explicit TranscriptLines(std::vector<Line>&& lines);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  std::string_view text(std::size_t i) const;
  double start(std::size_t i) const { return entries_[i].start; }
  // The line as the model has it: speaker, start, text and name.
  Line line(std::size_t i) const;
  std::vector<Line> lines() const;
  // The names lines carry, each once, in order of first use.
  const std::vector<std::string>& names() const { return names_; }

 private:
  struct Entry {
    double start;
    std::uint32_t begin;  // of the text in text_; it ends where the next begins
    // The speaker in the low byte; above it 1 + the index of the line's name
    // in names_, or 0 for a line without one.
    std::uint32_t speaker_and_name;
  };
  static_assert(sizeof(Entry) == 16);

  std::string text_;
  std::vector<Entry> entries_;
  std::vector<std::string> names_;
};

}  // namespace sonvale
