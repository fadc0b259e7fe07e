#include "data/notes/notes_document.h"

#include <set>

#include "data/model/action_item.h"
#include "data/model/fold_unicode.h"
#include "data/model/meeting_text.h"
#include "data/model/text_lines.h"
#include "data/model/utf8_text.h"
#include "data/notes/terms.h"
#include "support/check.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

constexpr size_t kWindowCloses = 399;  // a window closes once it holds more characters

std::string_view plain_line(std::string_view piece) {
  constexpr std::string_view kMarks = "-*[]xX ";
  size_t begin = piece.find_first_not_of(kMarks);
  if (begin == std::string_view::npos) return {};
  return piece.substr(begin, piece.find_last_not_of(kMarks) - begin + 1);
}

std::string join(const std::vector<std::string_view>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string_view chunk_field_name(ChunkField field) {
  switch (field) {
    case ChunkField::Title:
      return "title";
    case ChunkField::People:
      return "people";
    case ChunkField::Notes:
      return "notes";
    case ChunkField::ActionItem:
      return "action_item";
    case ChunkField::Transcript:
      return "transcript";
  }
  support::fatal("known chunk field");
}

Chunk::Chunk(ChunkField field, std::string text, uint64_t line_start, uint64_t line_end)
    : field(field), text(std::move(text)), line_start(line_start), line_end(line_end) {
  length = Terms::of(this->text).size();
  std::string folded = fold_unicode(this->text);
  if (folded != this->text) {
    folded_ = std::move(folded);
    folded_differs_ = true;
  }
}

std::unordered_map<std::string, uint64_t> Chunk::term_counts() const {
  std::unordered_map<std::string, uint64_t> counts;
  for (std::string& term : Terms::of(text)) ++counts[std::move(term)];
  return counts;
}

NotesDocument::NotesDocument(Meeting meeting_in) : meeting(std::move(meeting_in)) {
  std::set<std::string> names;
  if (meeting.participants)
    names.insert(meeting.participants->begin(), meeting.participants->end());
  for (const Line& line : meeting.lines) {
    if (line.name) names.insert(*line.name);
  }
  people.assign(names.begin(), names.end());

  chunks.emplace_back(ChunkField::Title, meeting.title, 0, 0);
  if (!people.empty()) {
    chunks.emplace_back(ChunkField::People,
                        join(std::vector<std::string_view>(people.begin(), people.end()), ", "), 0,
                        0);
  }

  std::vector<std::string_view> plain_lines;
  std::string_view notes = meeting.summary ? std::string_view(*meeting.summary) : "";
  for (std::string_view raw : split_line_feeds(notes)) {
    std::string_view piece = trim_spaces_and_tabs(raw);
    if (piece.empty() || piece.front() == '#') continue;
    chunks.emplace_back(starts_with_task_marker(piece) ? ChunkField::ActionItem : ChunkField::Notes,
                        std::string(piece), 0, 0);
    plain_lines.push_back(plain_line(piece));
  }

  size_t running = 0;
  size_t window_start = 0;
  for (size_t i = 0; i < meeting.lines.size(); ++i) {
    running += character_count(meeting.lines[i].text);
    if (running > kWindowCloses || i + 1 == meeting.lines.size()) {
      std::vector<std::string_view> texts;
      for (size_t j = window_start; j <= i; ++j) texts.push_back(meeting.lines[j].text);
      chunks.emplace_back(ChunkField::Transcript, join(texts, " "), window_start, i + 1);
      running = 0;
      window_start = i + 1;
    }
  }

  if (plain_lines.empty()) {
    for (const Line& line : meeting.lines) plain_lines.push_back(line.text);
  }
  std::string whole = meeting.title + ". " + join(plain_lines, " ");
  semantic_text = std::string(first_characters(whole, kSemanticTextLength));
}

Snippet NotesDocument::snippet(const Chunk& chunk, std::span<const std::string> terms) const {
  if (chunk.field != ChunkField::Transcript) {
    return Snippet{chunk.field, Terms::excerpt(chunk.text, terms, kSnippetWidth), std::nullopt,
                   std::nullopt};
  }
  support::expect(chunk.line_start < chunk.line_end && chunk.line_end <= meeting.lines.size(),
                  "transcript window within the meeting's lines");
  std::vector<std::string> folded_terms;
  for (const std::string& term : terms) folded_terms.push_back(fold_unicode(term));
  uint64_t chosen = chunk.line_start;
  for (uint64_t i = chunk.line_start; i < chunk.line_end; ++i) {
    std::string folded = fold_unicode(meeting.lines[i].text);
    bool holds = false;
    for (const std::string& term : folded_terms) {
      if (folded.find(term) != std::string::npos) {
        holds = true;
        break;
      }
    }
    if (holds) {
      chosen = i;
      break;
    }
  }
  const Line& line = meeting.lines[chosen];
  return Snippet{
      ChunkField::Transcript,
      std::string(speaker_label(line)) + ": " + Terms::excerpt(line.text, terms, kSnippetWidth),
      chosen, line_time_text(line.start)};
}

}  // namespace sonvale
