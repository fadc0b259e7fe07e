// NotesDocument: one meeting cut into the chunks the notes search ranks, with
// its people and the short text the semantic index embeds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/model/meeting.h"

namespace sonvale {

enum class ChunkField { Title, People, Notes, ActionItem, Transcript };

// "title", "people", "notes", "action_item", "transcript".
std::string_view chunk_field_name(ChunkField field);

struct Chunk {
  ChunkField field = ChunkField::Title;
  std::string text;
  uint64_t length = 0;  // number of terms, repeats counted
  // The transcript lines [line_start, line_end) of a transcript window; 0
  // and 0 for every other field.
  uint64_t line_start = 0;
  uint64_t line_end = 0;

  Chunk(ChunkField field, std::string text, uint64_t line_start, uint64_t line_end);

  // fold_unicode(text), folded once when the chunk is made so that a query
  // never folds chunk text.
  const std::string& folded_text() const { return folded_differs_ ? folded_ : text; }
  // Each term of the text with its number of occurrences. Counted afresh on
  // every call: the notes index keeps the counts, the chunk does not.
  std::unordered_map<std::string, uint64_t> term_counts() const;

 private:
  std::string folded_;  // empty when folding leaves the text as it is
  bool folded_differs_ = false;
};

// One excerpt of a search hit. `line` and `at` come with transcript excerpts
// only: the transcript line's index and its start as "mm:ss" or "h:mm:ss".
struct Snippet {
  ChunkField field = ChunkField::Title;
  std::string text;
  std::optional<uint64_t> line;
  std::optional<std::string> at;

  friend bool operator==(const Snippet&, const Snippet&) = default;
};

struct NotesDocument {
  static constexpr size_t kSemanticTextLength = 600;  // characters
  static constexpr size_t kSnippetWidth = 220;        // characters

  Meeting meeting;
  // Title, people (when there are any), each notes line, then windows of
  // whole transcript lines of about 400 characters.
  std::vector<Chunk> chunks;
  // Participants and named speakers, each once, in byte order.
  std::vector<std::string> people;
  // The title, ". ", and the notes' lines without their list marks (or the
  // transcript when the notes have none), cut to 600 characters.
  std::string semantic_text;

  explicit NotesDocument(Meeting meeting);

  // The excerpt of `chunk` (one of this document's) around the query's
  // terms; a transcript window shows its first line that holds a term.
  Snippet snippet(const Chunk& chunk, std::span<const std::string> terms) const;
};

}  // namespace sonvale
