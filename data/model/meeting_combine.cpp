/*
 * Merges two meetings into a copy of the first, and judges whether a recording has enough content
 * to keep. Combining first puts both transcripts on the base's clock, then settles end,
 * participants, kind, star and folder field by field. Both inputs stay unchanged, so later steps
 * can still compare against the base's own values.
 */
#include "data/model/meeting_combine.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "data/model/total_order.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

constexpr std::size_t kShortMeetingWords = 20;
constexpr double kShortMeetingSeconds = 60;

// Counts the changes from white space to other characters, so runs of spaces add nothing: " so
// yes " is 2 words.
std::size_t word_count(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (support::Utf8Char c : support::Utf8Chars(text)) {
    bool space = support::is_white_space(c.code_point);
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

}  // namespace

Meeting combine(const Meeting& base, const Meeting& other) {
  Meeting result = base;

  // If other began 300 seconds after base, its line at 12 moves to 312; if it began earlier, the
  // shift is negative and starts may fall below zero.
  const double shift = other.started_at.seconds - base.started_at.seconds;
  result.lines.reserve(base.lines.size() + other.lines.size());
  for (const Line& line : other.lines) {
    Line moved = line;
    moved.start = shift + line.start;
    result.lines.push_back(std::move(moved));
  }
  // Stable, so at equal starts base's lines stay ahead of other's.
  std::stable_sort(result.lines.begin(), result.lines.end(),
                   [](const Line& a, const Line& b) { return total_less(a.start, b.start); });

  if (base.ended_at && other.ended_at) {
    if (total_less(base.ended_at->seconds, other.ended_at->seconds))
      result.ended_at = other.ended_at;
  } else if (!base.ended_at) {
    result.ended_at = other.ended_at;
  }

  std::vector<std::string> everyone = base.participants.value_or(std::vector<std::string>{});
  if (other.participants) {
    everyone.insert(everyone.end(), other.participants->begin(), other.participants->end());
  }
  // std::unique removes only adjacent repeats, so the names must be sorted first.
  std::sort(everyone.begin(), everyone.end());
  everyone.erase(std::unique(everyone.begin(), everyone.end()), everyone.end());
  if (everyone.empty()) {
    result.participants.reset();
  } else {
    result.participants = std::move(everyone);
  }

  if (result.platform.empty()) result.platform = other.platform;
  if (base.kind != MeetingKind::Meeting && other.kind == MeetingKind::Meeting) {
    result.kind = MeetingKind::Meeting;
  }
  if (other.starred == true) result.starred = true;
  if (!result.folder) result.folder = other.folder;
  result.summary.reset();
  result.summary_error.reset();
  return result;
}

bool is_discardable(const Meeting& meeting) {
  // Comes before the empty check, so a starred recording without lines is kept.
  if (meeting.starred == true) return false;
  if (meeting.lines.empty()) return true;
  std::size_t words = 0;
  for (const Line& line : meeting.lines) words += word_count(line.text);
  if (words == 0) return true;
  if (meeting.kind == MeetingKind::Note) return false;
  if (words < kShortMeetingWords) {
    return !meeting.ended_at ||
           meeting.ended_at->seconds - meeting.started_at.seconds < kShortMeetingSeconds;
  }
  return false;
}

}  // namespace sonvale
