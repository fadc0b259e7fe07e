/*
 * Turns a stream of recognition results into stable text, held as a committed part and a partial
 * that may still change. Timed dictation results are split into utterances by comparing their
 * start with the anchor, the end of the last timed result. Untimed ones go through
 * merge_recognition_partial, which judges by wording and length instead. Blank input leaves the
 * state as it was, and commit closes the current partial.
 */
#include "data/speech_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <vector>

namespace sonvale {

namespace {

// Unicode White_Space, on UTF-8 text; bytes that are not UTF-8 are kept.
std::string_view trim(std::string_view s) {
  auto is_space_at = [&](int32_t i, int32_t& next) {
    UChar32 c;
    // U8_NEXT advances i past one code point and sets c negative on malformed bytes, which
    // therefore count as text.
    U8_NEXT(s.data(), i, static_cast<int32_t>(s.size()), c);
    next = i;
    return c >= 0 && u_isUWhiteSpace(c);
  };
  int32_t begin = 0, n = static_cast<int32_t>(s.size());
  while (begin < n) {
    int32_t next;
    if (!is_space_at(begin, next)) break;
    begin = next;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(s.data(), begin, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = i;
  }
  // The result is a view into the caller's bytes and must not outlive them.
  return s.substr(begin, end - begin);
}

std::string lower(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), s.size()));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  int32_t i = 0, n = static_cast<int32_t>(s.size()), start = -1;
  while (i < n) {
    int32_t at = i;
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    bool space = c >= 0 && u_isUWhiteSpace(c);
    // A word ends at the space's first byte, so `at` is saved before U8_NEXT moves i.
    if (space && start >= 0) {
      out.push_back(s.substr(start, at - start));
      start = -1;
    } else if (!space && start < 0) {
      start = at;
    }
  }
  if (start >= 0) out.push_back(s.substr(start));
  return out;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string join_segments(std::string_view a, std::string_view b) {
  a = trim(a);
  b = trim(b);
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
  std::string_view t = trim(text);
  if (t.empty()) return join_segments(committed, partial);
  if (partial.empty()) {
    partial = std::string(t);
    return join_segments(committed, partial);
  }
  std::string p_lower = lower(partial), t_lower = lower(t);
  // The comparison ignores case and word boundaries, so a word still growing, "hel" to "hello",
  // counts as an extension. The new text is stored with its own case.
  if (starts_with(p_lower, t_lower) || starts_with(t_lower, p_lower)) {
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
  // Lengths are bytes of the text as received. With an old length of 10, a new length of 5 commits
  // (9 < 10) and 6 does not. Adding 4 to the new length, not subtracting, keeps the unsigned
  // arithmetic from wrapping when the new text is longer.
  if ((old_len >= 10 && new_len + 4 < old_len) || (old_len > 2 * new_len && p_words.size() >= 3)) {
    committed = join_segments(committed, partial);
  }
  partial = std::string(t);
  return join_segments(committed, partial);
}

std::optional<std::string> filter_speech_error(const std::optional<std::string>& error) {
  if (!error) return std::nullopt;
  std::string l = lower(*error);
  // The stem "cancel" covers both "canceled" and "cancelled".
  if (l.find("cancel") != std::string::npos || l.find("no speech") != std::string::npos) {
    return std::nullopt;
  }
  return error;
}

std::string BufferState::dictation_update(std::string_view text,
                                          const std::optional<DictationTiming>& timing) {
  std::string_view t = trim(text);
  if (t.empty()) return display();
  if (anchor) {
    // A start equal to the anchor counts as new speech. An untimed result cannot be placed, so it
    // also closes the timed utterance.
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
  // Both untimed paths have returned by now, so timing holds a value.
  anchor = timing->last_end;
  partial = std::string(t);
  return display();
}

std::string BufferState::commit(bool meeting_mode) {
  anchor.reset();
  // Joined before either part is cleared, or the pending partial would be lost.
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
