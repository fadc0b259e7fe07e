// NotesDocument: one meeting cut into the chunks the notes search ranks, with
// its people and the short text the semantic index embeds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/model/meeting.h"
#include "data/notes/transcript_lines.h"

namespace sonvale {

enum class ChunkField : uint8_t { Title, People, Notes, ActionItem, Transcript };

// "title", "people", "notes", "action_item", "transcript".
std::string_view chunk_field_name(ChunkField field);

// A chunk of a document does not copy its text: it names where the text is
// in the document's meeting (the title, a byte range of the notes, or the
// transcript lines it spans joined by spaces). A chunk made on its own, and
// the people chunk, hold their text.
struct Chunk {
  enum class Source : uint8_t { Own, Title, Notes, Transcript };

  ChunkField field = ChunkField::Title;
  Source source = Source::Own;
  // Whether the text is ASCII, which a phrase check folds by lower-casing
  // as it compares; other text is folded once, when the chunk is made.
  bool ascii = true;
  uint32_t length = 0;  // number of terms, repeats counted
  // The notes bytes [notes_begin, notes_begin + notes_size) of a chunk of
  // source Notes.
  uint32_t notes_begin = 0;
  uint32_t notes_size = 0;
  // The transcript lines [line_start, line_end) of a transcript window; 0
  // and 0 for every other field.
  uint32_t line_start = 0;
  uint32_t line_end = 0;

  Chunk(ChunkField field, std::string text, uint32_t line_start, uint32_t line_end);
  Chunk(ChunkField field, Source source, uint32_t line_start, uint32_t line_end)
      : field(field), source(source), line_start(line_start), line_end(line_end) {}
  Chunk(const Chunk& other);
  Chunk& operator=(const Chunk& other);
  Chunk(Chunk&&) = default;
  Chunk& operator=(Chunk&&) = default;

  // The text of a chunk of source Own; empty for the others.
  std::string_view own_text() const;
  // fold_unicode of the text of a chunk outside ASCII; empty for the others.
  std::string_view folded() const;
  void set_own_text(std::string text);
  void set_folded(std::string folded);

 private:
  // What few chunks have, kept apart so that the many transcript and notes
  // chunks stay small.
  struct Held {
    std::string own_text;
    std::string folded;
  };
  std::unique_ptr<Held> held_;
};

// Each term of a chunk's text with its number of occurrences there.
using TermCounts = std::vector<std::pair<std::string, uint32_t>>;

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

  // The meeting without its transcript, whose lines are in `transcript`.
  Meeting meeting;
  TranscriptLines transcript;
  // Title, people (when there are any), each notes line, then windows of
  // whole transcript lines of about 400 characters.
  std::vector<Chunk> chunks;
  // Participants and named speakers, each once, in byte order.
  std::vector<std::string> people;
  // The title, ". ", and the notes' lines without their list marks (or the
  // transcript when the notes have none), cut to 600 characters.
  std::string semantic_text;
  // The notes' open action items, counted once at load.
  size_t open_action_items = 0;

  // Called with each chunk's term counts as the chunk is made, in chunk
  // order, so that an index of the document needs no second pass over its
  // text and no chunk's counts are kept longer than the call.
  using ChunkTermsSink = std::function<void(const Chunk&, const TermCounts&)>;

  explicit NotesDocument(Meeting meeting, const ChunkTermsSink& on_chunk_terms = {});

  // The meeting with its transcript, as read.
  Meeting whole_meeting() const;

  // The text of one of its chunks.
  std::string text_of(const Chunk& chunk) const;
  TermCounts term_counts(const Chunk& chunk) const;
  // Whether fold_unicode of the chunk's text contains `phrase` (folded).
  bool holds_phrase(const Chunk& chunk, std::string_view phrase) const;

  // The excerpt of `chunk` (one of this document's) around the query's
  // terms; a transcript window shows its first line that holds a term.
  Snippet snippet(const Chunk& chunk, std::span<const std::string> terms) const;
};

}  // namespace sonvale
