/*
 * Turns a meeting into searchable chunks and answers questions about their text. The NotesDocument
 * constructor makes chunks for the title, people, note lines and transcript windows, passing each
 * through take_terms, which records its length and whether it is ASCII. Most text is not copied: a
 * chunk refers to the meeting or transcript by offsets or line numbers, and holds strings only for
 * its own text or the folded form of non-ASCII text. Phrase search and snippets follow those
 * references back, so the title, summary and transcript must not change after construction.
 */
#include "data/notes/notes_document.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "data/model/action_item.h"
#include "data/model/fold_unicode.h"
#include "data/model/meeting_text.h"
#include "data/model/text_lines.h"
#include "data/model/utf8_text.h"
#include "data/notes/term_slots.h"
#include "data/notes/terms.h"
#include "support/ascii_case.h"
#include "support/check.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

constexpr size_t kWindowCloses = 399;  // a window closes once it holds more characters

std::string_view plain_line(std::string_view piece) {
  constexpr std::string_view kMarks = "-*[]xX ";
  size_t begin = piece.find_first_not_of(kMarks);
  // A piece made only of marks, such as "- [ ]", has no text and gives an empty view.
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

namespace {

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Counts the chunk's terms and folds text outside ASCII, once.
void take_terms(Chunk& chunk, std::string_view text, TermCounts* counts) {
  // A null counts asks only for the length and the folding; otherwise the caller's old contents
  // are dropped but the buffer can be reused.
  if (counts != nullptr) counts->clear();
  chunk.ascii = is_ascii(text);
  if (!chunk.ascii) chunk.set_folded(fold_unicode(text));
  size_t length = 0;
  thread_local TermSlots seen;
  seen.clear();
  // The table numbers terms in the order they are added, and counts grows in step, so a term's
  // number is also its index there. Adding to one without the other would break the lookup.
  const auto text_of = [&](uint32_t n) -> const std::string& { return (*counts)[n].first; };
  Terms::each(text, [&](std::string_view term) {
    ++length;
    if (counts == nullptr) return;
    const auto [number, added] = seen.find_or_add(term, text_of);
    if (added) {
      counts->emplace_back(term, 1);
    } else {
      ++(*counts)[number].second;
    }
  });
  support::expect(length <= UINT32_MAX, "fewer than 4 billion terms in a chunk");
  chunk.length = static_cast<uint32_t>(length);
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Whether `phrase` starts at byte `i` of piece `p` of the pieces taken one
// after the other, when A to Z count as a to z.
bool starts_at(std::span<const std::string_view> pieces, size_t p, size_t i,
               std::string_view phrase) {
  // Only the text is lowered, so phrase must already be in lower case. A match may run across
  // pieces: in "see", " ", "Bob", the phrase "e bob" starts at piece 0, byte 2. The loop also
  // steps over empty pieces.
  for (size_t k = 0; k < phrase.size();) {
    if (i == pieces[p].size()) {
      if (++p == pieces.size()) return false;
      i = 0;
      continue;
    }
    if (ascii_lower(pieces[p][i]) != phrase[k]) return false;
    ++i;
    ++k;
  }
  return true;
}

// Whether the pieces, one after the other, contain `phrase` when A to Z
// count as a to z. Places where the phrase may start are found with memchr,
// for its first byte in both cases.
bool pieces_hold(std::span<const std::string_view> pieces, std::string_view phrase) {
  if (phrase.empty()) return true;
  const char first = phrase[0];
  // Stays equal to first when that is not a lower-case letter, and the second search is then
  // skipped.
  const char other = first >= 'a' && first <= 'z' ? static_cast<char>(first - 32) : first;
  for (size_t p = 0; p < pieces.size(); ++p) {
    const char* data = pieces[p].data();
    const size_t size = pieces[p].size();
    for (char wanted : {first, other}) {
      for (const void* at = std::memchr(data, wanted, size); at != nullptr;) {
        size_t i = static_cast<size_t>(static_cast<const char*>(at) - data);
        if (starts_at(pieces, p, i, phrase)) return true;
        // Resumes one byte after the failed start rather than after the compared bytes, so
        // overlapping candidates are not missed.
        at = i + 1 < size ? std::memchr(data + i + 1, wanted, size - i - 1) : nullptr;
      }
      if (other == first) break;
    }
  }
  return false;
}

}  // namespace

Chunk::Chunk(ChunkField field, std::string text, uint32_t line_start, uint32_t line_end)
    : field(field), line_start(line_start), line_end(line_end) {
  set_own_text(std::move(text));
  // The view of own_text stays valid while the folded form is stored, because held_ already exists
  // and only its other string changes.
  take_terms(*this, held_->own_text, nullptr);
}

// Written by hand because held_ has a single owner and needs a deep copy; a field added to Chunk
// must be added here too, or copies lose it.
Chunk::Chunk(const Chunk& other)
    : field(other.field),
      source(other.source),
      ascii(other.ascii),
      length(other.length),
      notes_begin(other.notes_begin),
      notes_size(other.notes_size),
      line_start(other.line_start),
      line_end(other.line_end),
      held_(other.held_ ? std::make_unique<Held>(*other.held_) : nullptr) {}

Chunk& Chunk::operator=(const Chunk& other) {
  // Builds the full copy first and then moves it in, so a failed allocation leaves this chunk
  // unchanged. It relies on move assignment; without that, this line would call itself.
  if (this != &other) *this = Chunk(other);
  return *this;
}

std::string_view Chunk::own_text() const {
  return held_ ? std::string_view(held_->own_text) : std::string_view();
}

std::string_view Chunk::folded() const {
  return held_ ? std::string_view(held_->folded) : std::string_view();
}

void Chunk::set_own_text(std::string text) {
  if (!held_) held_ = std::make_unique<Held>();
  held_->own_text = std::move(text);
}

void Chunk::set_folded(std::string folded) {
  if (!held_) held_ = std::make_unique<Held>();
  held_->folded = std::move(folded);
}

// The lines move from meeting into transcript, which needs meeting to be declared, and so
// initialised, first. From then on lines are read through transcript; whole_meeting puts them back
// into a copy.
NotesDocument::NotesDocument(Meeting meeting_in, const ChunkTermsSink& on_chunk_terms)
    : meeting(std::move(meeting_in)), transcript(std::move(meeting.lines)) {
  TermCounts counts;
  // Without a sink no terms are counted. With one, this single buffer is cleared and refilled for
  // each chunk, so its contents last only until the next chunk.
  TermCounts* wanted = on_chunk_terms ? &counts : nullptr;
  auto take = [&](Chunk& chunk, std::string_view text) {
    take_terms(chunk, text, wanted);
    if (wanted != nullptr) on_chunk_terms(chunk, counts);
  };
  // Merges participants and speakers, sorted and without exact duplicates; names that differ in
  // case remain separate.
  std::set<std::string> names;
  if (meeting.participants)
    names.insert(meeting.participants->begin(), meeting.participants->end());
  names.insert(transcript.names().begin(), transcript.names().end());
  people.assign(names.begin(), names.end());

  // The reference from emplace_back is used before the next chunk is added, which could move the
  // elements.
  take(chunks.emplace_back(ChunkField::Title, Chunk::Source::Title, 0, 0), meeting.title);
  if (!people.empty()) {
    Chunk& chunk = chunks.emplace_back(ChunkField::People, Chunk::Source::Own, 0, 0);
    chunk.set_own_text(join(std::vector<std::string_view>(people.begin(), people.end()), ", "));
    take(chunk, chunk.own_text());
  }

  std::vector<std::string_view> plain_lines;
  std::string_view notes = meeting.summary ? std::string_view(*meeting.summary) : "";
  // Offsets and sizes in the notes are stored in 32 bits, so this check has to come before the
  // casts below.
  support::expect(notes.size() <= UINT32_MAX, "notes shorter than 4 GiB");
  for (std::string_view raw : split_line_feeds(notes)) {
    std::string_view piece = trim_spaces_and_tabs(raw);
    // Blank lines and headings get no chunk and are left out of semantic_text as well.
    if (piece.empty() || piece.front() == '#') continue;
    Chunk& chunk = chunks.emplace_back(
        starts_with_task_marker(piece) ? ChunkField::ActionItem : ChunkField::Notes,
        Chunk::Source::Notes, 0, 0);
    // Works only because piece is a view into notes: in "# Plan\n- Ship" the second line gets
    // begin 7 and size 6.
    chunk.notes_begin = static_cast<uint32_t>(piece.data() - notes.data());
    chunk.notes_size = static_cast<uint32_t>(piece.size());
    take(chunk, piece);
    plain_lines.push_back(plain_line(piece));
  }

  size_t running = 0;
  size_t window_start = 0;
  for (size_t i = 0; i < transcript.size(); ++i) {
    running += character_count(transcript.text(i));
    // The line that passes the limit stays in the window, and the last line closes whatever is
    // open. Lines of 250, 150 and 30 characters give the windows [0, 2) and [2, 3); a long line is
    // never split.
    if (running > kWindowCloses || i + 1 == transcript.size()) {
      Chunk& chunk =
          chunks.emplace_back(ChunkField::Transcript, Chunk::Source::Transcript,
                              static_cast<uint32_t>(window_start), static_cast<uint32_t>(i + 1));
      take(chunk, text_of(chunk));
      running = 0;
      window_start = i + 1;
    }
  }

  // With no usable note lines, the transcript supplies the semantic text instead.
  if (plain_lines.empty()) {
    for (size_t i = 0; i < transcript.size(); ++i) plain_lines.push_back(transcript.text(i));
  }
  open_action_items = open_task_count(meeting);
  std::string whole = meeting.title + ". " + join(plain_lines, " ");
  semantic_text = std::string(first_characters(whole, kSemanticTextLength));
}

Meeting NotesDocument::whole_meeting() const {
  Meeting whole = meeting;
  whole.lines = transcript.lines();
  return whole;
}

std::string NotesDocument::text_of(const Chunk& chunk) const {
  switch (chunk.source) {
    case Chunk::Source::Own:
      return std::string(chunk.own_text());
    case Chunk::Source::Title:
      return meeting.title;
    case Chunk::Source::Notes:
      return meeting.summary ? meeting.summary->substr(chunk.notes_begin, chunk.notes_size) : "";
    case Chunk::Source::Transcript: {
      std::string out;
      // The end is exclusive. One space joins the lines, and holds_phrase has to build its pieces
      // the same way for both to see the same text.
      for (uint64_t i = chunk.line_start; i < chunk.line_end && i < transcript.size(); ++i) {
        if (i > chunk.line_start) out += ' ';
        out += transcript.text(i);
      }
      return out;
    }
  }
  support::fatal("known chunk source");
}

TermCounts NotesDocument::term_counts(const Chunk& chunk) const {
  // take_terms writes to the chunk it is given, so a scratch one takes the writes and the const
  // chunk stays as it is.
  Chunk copy(chunk.field, chunk.source, chunk.line_start, chunk.line_end);
  TermCounts counts;
  take_terms(copy, text_of(chunk), &counts);
  return counts;
}

// The phrase must already be folded. Non-ASCII chunks are searched in their stored folded form;
// ASCII ones have none, so their original text is searched piece by piece without joining it.
bool NotesDocument::holds_phrase(const Chunk& chunk, std::string_view phrase) const {
  if (!chunk.ascii) return chunk.folded().find(phrase) != std::string_view::npos;
  thread_local std::vector<std::string_view> pieces;  // kept between calls
  pieces.clear();
  switch (chunk.source) {
    case Chunk::Source::Own:
      pieces.push_back(chunk.own_text());
      break;
    case Chunk::Source::Title:
      pieces.push_back(meeting.title);
      break;
    case Chunk::Source::Notes:
      if (meeting.summary) {
        pieces.push_back(
            std::string_view(*meeting.summary).substr(chunk.notes_begin, chunk.notes_size));
      }
      break;
    case Chunk::Source::Transcript:
      for (uint64_t i = chunk.line_start; i < chunk.line_end && i < transcript.size(); ++i) {
        // The joining space is a piece of its own, so that a phrase can match from the end of one
        // line into the next.
        if (i > chunk.line_start) pieces.push_back(" ");
        pieces.push_back(transcript.text(i));
      }
      break;
  }
  return pieces_hold(pieces, phrase);
}

Snippet NotesDocument::snippet(const Chunk& chunk, std::span<const std::string> terms) const {
  if (chunk.field != ChunkField::Transcript) {
    std::string_view text;
    switch (chunk.source) {
      case Chunk::Source::Own:
        text = chunk.own_text();
        break;
      case Chunk::Source::Title:
        text = meeting.title;
        break;
      case Chunk::Source::Notes:
        if (meeting.summary) {
          text = std::string_view(*meeting.summary).substr(chunk.notes_begin, chunk.notes_size);
        }
        break;
      case Chunk::Source::Transcript:
        return Snippet{chunk.field, Terms::excerpt(text_of(chunk), terms, kSnippetWidth),
                       std::nullopt, std::nullopt};
    }
    return Snippet{chunk.field, Terms::excerpt(text, terms, kSnippetWidth), std::nullopt,
                   std::nullopt};
  }
  // Guards the line lookups below, and a non-empty window ensures that the default choice is a
  // real line.
  support::expect(chunk.line_start < chunk.line_end && chunk.line_end <= transcript.size(),
                  "transcript window within the meeting's lines");
  const auto is_ascii = [](std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  // An ASCII text folds to its lower case; buffers kept between calls.
  thread_local std::vector<std::string> folded_terms;
  thread_local std::string folded;
  const auto fold_into = [&](std::string& out, std::string_view text) {
    if (is_ascii(text)) {
      out.assign(text);
      for (char& c : out) c = support::ascii_lower(c);
    } else {
      out = fold_unicode(text);
    }
  };
  // The buffer only grows; entries left from a longer earlier query are ignored, since the loops
  // stop at terms.size().
  if (folded_terms.size() < terms.size()) folded_terms.resize(terms.size());
  for (size_t t = 0; t < terms.size(); ++t) fold_into(folded_terms[t], terms[t]);
  const bool ascii_lines = chunk.ascii && chunk.source == Chunk::Source::Transcript;
  // If no line holds a term, the first line of the window is shown.
  uint64_t chosen = chunk.line_start;
  for (uint64_t i = chunk.line_start; i < chunk.line_end; ++i) {
    // The lines of an ASCII chunk are ASCII: they fold to their lower case,
    // in which a term is looked for in place.
    const std::string_view text = transcript.text(i);
    if (!ascii_lines) fold_into(folded, text);
    bool holds = false;
    for (size_t t = 0; t < terms.size(); ++t) {
      const size_t at = ascii_lines ? support::find_in_ascii_lowered(text, folded_terms[t])
                                    : folded.find(folded_terms[t]);
      if (at != std::string::npos) {
        holds = true;
        break;
      }
    }
    // The first line holding any one term wins, even if a later line holds more of them.
    if (holds) {
      chosen = i;
      break;
    }
  }
  const Line line = transcript.line(chosen);
  const std::string_view speaker = speaker_label(line);
  std::string text;
  text.reserve(speaker.size() + 2 + kSnippetWidth + 8);
  text.append(speaker);
  text.append(": ");
  text.append(Terms::excerpt(line.text, terms, kSnippetWidth));
  // The chosen number counts from the start of the transcript, not of the window.
  return Snippet{ChunkField::Transcript, std::move(text), chosen, line_time_text(line.start)};
}

}  // namespace sonvale
