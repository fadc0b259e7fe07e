/*
 * Builds running text from recognition results that may refine, replace or follow one another.
 * Text is kept in two parts: `committed`, which is settled, and `partial`, which the next result
 * may still overwrite. Results with timing are told apart by when their speech starts; those
 * without are compared by wording and length.
 */
#include "data/speech/speech_text.h"

#include <vector>

#include "support/unicode.h"

namespace sonvale {

namespace {

// Runs of White_Space separate the words; empty pieces are skipped.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::optional<size_t> start;
  for (support::Utf8Char c : support::Utf8Chars(s)) {
    // Invalid bytes count as word characters, so they never split a word. The pieces are views
    // into `s`, which must outlive them.
    bool space = c.valid && support::is_white_space(c.code_point);
    if (space && start) {
      out.push_back(s.substr(*start, c.offset - *start));
      start.reset();
    } else if (!space && !start) {
      start = c.offset;
    }
  }
  if (start) out.push_back(s.substr(*start));
  return out;
}

}  // namespace

std::string join_segments(std::string_view a, std::string_view b) {
  a = support::trim_white_space(a);
  b = support::trim_white_space(b);
  if (!a.empty() && !b.empty()) {
    std::string out(a);
    out += ' ';
    out += b;
    return out;
  }
  return std::string(a.empty() ? b : a);
}

std::string merge_recognition_partial(std::string& committed, std::string& partial,
                                      std::string_view text) {
  std::string_view t = support::trim_white_space(text);
  if (t.empty()) return join_segments(committed, partial);
  if (partial.empty()) {
    partial = std::string(t);
    return join_segments(committed, partial);
  }
  std::string p_lower = support::to_lower(partial), t_lower = support::to_lower(t);
  if (p_lower.starts_with(t_lower) || t_lower.starts_with(p_lower)) {
    // The recogniser refined or extended its text.
    partial = std::string(t);
    return join_segments(committed, partial);
  }
  auto p_words = words(p_lower), t_words = words(t_lower);
  if (!p_words.empty() && !t_words.empty() && p_words.front() == t_words.front()) {
    partial = std::string(t);
    return join_segments(committed, partial);
  }
  // A new utterance, or a revision of the old one: a much shorter text means
  // the old partial was finished.
  size_t old_len = partial.size(), new_len = t.size();
  // Lengths are in bytes. An old text of 12 is committed when the new one has 7 (7 + 4 < 12) but
  // not 8. The second test catches short phrases: "so we go" (8 bytes, three words) is kept when
  // "yes" follows, since 8 > 6. Otherwise the new text overwrites the old as a revision.
  if ((old_len >= 10 && new_len + 4 < old_len) || (old_len > 2 * new_len && p_words.size() >= 3)) {
    committed = join_segments(committed, partial);
  }
  partial = std::string(t);
  return join_segments(committed, partial);
}

std::optional<std::string> filter_speech_error(const std::optional<std::string>& error) {
  if (!error) return std::nullopt;
  std::string l = support::to_lower(*error);
  if (l.find("cancel") != std::string::npos || l.find("no speech") != std::string::npos) {
    return std::nullopt;
  }
  return error;
}

std::string BufferState::dictation_update(std::string_view text,
                                          const std::optional<DictationTiming>& timing) {
  std::string_view t = support::trim_white_space(text);
  if (t.empty()) return display();
  if (anchor) {
    // `anchor` holds the end of the last timed result. With an anchor of 2.0, a result starting at
    // 2.0 commits the old partial, while one starting at 0.5 covers the same speech and replaces
    // it.
    if (!timing || *anchor <= timing->first_start) {
      // The new speech starts after the last timed result ended.
      anchor.reset();
      committed = join_segments(committed, partial);
      partial.clear();
      if (!timing) return merge_recognition_partial(committed, partial, t);
    }
  } else if (!timing) {
    return merge_recognition_partial(committed, partial, t);
  }
  // Timing is present here, as each path without it has already returned.
  anchor = timing->last_end;
  partial = std::string(t);
  return display();
}

// In meeting mode the joined text is handed out and both parts start empty. Otherwise it stays in
// `committed` and the return is empty, so a dictation keeps growing across commits.
std::string BufferState::commit(bool meeting_mode) {
  anchor.reset();
  std::string out = join_segments(committed, partial);
  partial.clear();
  if (meeting_mode) {
    committed.clear();
    return out;
  }
  committed = std::move(out);
  return {};
}

}  // namespace sonvale
