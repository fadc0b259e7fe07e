// NotesDocument: one meeting cut into the chunks the notes search ranks, with
// its people and the short text the semantic index embeds.
#pragma once

#include <array>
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

// 512 bits, three set for each term: a term whose bits are not all set
// is certainly not in the chunk, which spares a search most look-ups.
struct TermSignature {
  std::array<uint64_t, 8> bits{};

  static TermSignature of_term(std::string_view term);
  void add(const TermSignature& other) {
    for (size_t i = 0; i < bits.size(); ++i) bits[i] |= other.bits[i];
  }
  bool may_hold(const TermSignature& term) const {
    for (size_t i = 0; i < bits.size(); ++i) {
      if ((bits[i] & term.bits[i]) != term.bits[i]) return false;
    }
    return true;
  }
};

struct Chunk {
  ChunkField field = ChunkField::Title;
  std::string text;
  std::unordered_map<std::string, uint64_t> terms;  // term -> occurrences in `text`
  uint64_t length = 0;                              // number of terms, repeats counted
  // The transcript lines [line_start, line_end) of a transcript window; 0
  // and 0 for every other field.
  uint64_t line_start = 0;
  uint64_t line_end = 0;
  // Of `terms` as the constructor made them.
  TermSignature signature;

  Chunk(ChunkField field, std::string text, uint64_t line_start, uint64_t line_end);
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
