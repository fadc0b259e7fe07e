/*
 * Turns two timed word streams, microphone and call, into one ordered list of transcript lines.
 * conversation_lines first has echo_flags mark microphone words that repeat the call, then runs
 * append_stream_lines once per stream, with the other stream's words helping to decide where a
 * line is cut. Both steps walk forward through the words and so rely on each stream being in start
 * order. Corrections and the final sort work on whole lines.
 */
#include "data/model/conversation.h"

#include <algorithm>
#include <cmath>

#include "data/model/total_order.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

// A microphone word starting this close to a call word may be its echo.
constexpr double kEchoWindow = 0.65;
// Only this many echoed words in a row count as echo, not as a reply that
// happens to repeat a word.
constexpr std::size_t kEchoRun = 4;
// Recognisers stretch a word's end over the silence after it.
constexpr double kEndCap = 0.8;
constexpr double kSpanJoinGap = 0.3;
constexpr double kPause = 1.25;

// A word from 2.0 to 5.0 counts as ending at 2.8, so a pause after it is still noticed.
double effective_end(const TranscriptSegment& w) {
  return std::min(w.end, w.start + kEndCap);
}

bool is_word_part(char32_t c) {
  return support::is_alphabetic(c) || support::is_numeric(c);
}

std::vector<bool> echo_flags(const std::vector<TranscriptSegment>& mic,
                             const std::vector<TranscriptSegment>& call) {
  std::vector<bool> flagged(mic.size(), false);
  if (mic.size() < kEchoRun || call.size() < kEchoRun) return flagged;
  std::vector<std::string> mic_norm, call_norm;
  mic_norm.reserve(mic.size());
  call_norm.reserve(call.size());
  for (const TranscriptSegment& w : mic) mic_norm.push_back(normalize_word(w.text));
  for (const TranscriptSegment& w : call) call_norm.push_back(normalize_word(w.text));

  auto matches = [&](std::size_t i, std::size_t k) {
    for (std::size_t m = 0; m < kEchoRun; ++m) {
      // The negated comparison also rejects a NaN difference.
      if (!(std::abs(mic[i + m].start - call[k + m].start) <= kEchoWindow)) return false;
      if (mic_norm[i + m] != call_norm[k + m]) return false;
    }
    return true;
  };

  // j moves only forward, past call words too early for the current microphone word; later
  // microphone words start no earlier, so they cannot need them either.
  std::size_t j = 0;
  for (std::size_t i = 0; i + kEchoRun <= mic.size(); ++i) {
    while (j < call.size() && call[j].start < mic[i].start - kEchoWindow) ++j;
    for (std::size_t k = j;
         k + kEchoRun <= call.size() && call[k].start <= mic[i].start + kEchoWindow; ++k) {
      if (matches(i, k)) {
        // Windows overlap, so longer echoes are flagged whole: five echoed words are covered by
        // the windows at i and i + 1.
        std::fill(flagged.begin() + i, flagged.begin() + i + kEchoRun, true);
        break;
      }
    }
  }
  return flagged;
}

struct Span {
  double start;
  double end;
};

// When the other party is taken to be speaking, from its words in order.
std::vector<Span> spans_of(const std::vector<const TranscriptSegment*>& words) {
  std::vector<Span> spans;
  for (const TranscriptSegment* w : words) {
    if (!spans.empty()) {
      Span& last = spans.back();
      // A word starting exactly at the span's end joins even when it has no length; otherwise it
      // needs a positive length and a gap under kSpanJoinGap.
      if (w->start == last.end || (w->end > w->start && w->start - last.end < kSpanJoinGap)) {
        last.end = std::max(last.end, effective_end(*w));
        continue;
      }
    }
    spans.push_back(Span{w->start, effective_end(*w)});
  }
  return spans;
}

void append_stream_lines(const std::vector<const TranscriptSegment*>& words,
                         const std::vector<const TranscriptSegment*>& other, Speaker speaker,
                         const std::optional<std::string>& name, std::vector<Line>& out) {
  std::vector<Span> spans = spans_of(other);
  const TranscriptSegment* previous = nullptr;
  for (const TranscriptSegment* w : words) {
    bool opens = previous == nullptr;
    if (!opens) {
      double e = effective_end(*previous);
      if (w->start - e >= kPause) {
        opens = true;
      } else {
        // Finds the first span starting after the previous word's end; the binary search needs
        // spans in start order.
        auto next = std::partition_point(spans.begin(), spans.end(),
                                         [e](const Span& s) { return !(s.start > e); });
        // The other party's span must fit wholly between the two words. With words ending at 2.0
        // and starting at 3.0, a span of 2.2 to 2.7 cuts the line, while 2.2 to 3.1 does not.
        opens = next != spans.end() && next->start < w->start && next->end <= w->start;
      }
    }
    if (opens) {
      out.push_back(Line{speaker, w->start, w->text, name});
    } else {
      // out.back() belongs to this stream, because its first word always opens a line.
      Line& line = out.back();
      line.text += ' ';
      line.text += w->text;
    }
    previous = w;
  }
}

}  // namespace

std::string normalize_word(std::string_view word) {
  std::size_t begin = word.size();
  std::size_t end = 0;
  for (support::Utf8Char c : support::Utf8Chars(word)) {
    if (!is_word_part(c.code_point)) continue;
    begin = std::min(begin, c.offset);
    end = c.offset + c.length;
  }
  // Without any letter or digit, begin stays at the size and end at 0, giving an empty result.
  if (begin >= end) return std::string();
  return support::to_lower(word.substr(begin, end - begin));
}

std::vector<Line> conversation_lines(const Conversation& conversation,
                                     const std::vector<VocabCorrection>& corrections,
                                     const std::optional<std::string>& other_name) {
  const std::vector<TranscriptSegment>& mic = conversation.mic_words;
  const std::vector<TranscriptSegment>& call = conversation.call_words;
  std::vector<bool> echo = echo_flags(mic, call);

  // These point into the conversation's vectors, which must outlive them unchanged.
  std::vector<const TranscriptSegment*> mic_used, call_used;
  mic_used.reserve(mic.size());
  call_used.reserve(call.size());
  for (std::size_t i = 0; i < mic.size(); ++i) {
    if (!echo[i]) mic_used.push_back(&mic[i]);
  }
  for (const TranscriptSegment& w : call) call_used.push_back(&w);

  std::vector<Line> lines;
  // Passing mic_used rather than all microphone words keeps echoes from cutting the call's lines.
  append_stream_lines(call_used, mic_used, Speaker::Others, other_name, lines);
  append_stream_lines(mic_used, call_used, Speaker::Me, std::nullopt, lines);

  for (Line& line : lines) line.text = apply_vocab_corrections(line.text, corrections);
  // Being stable, the sort leaves a call line ahead of a microphone line with the same start.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Line& a, const Line& b) { return total_less(a.start, b.start); });
  return lines;
}

}  // namespace sonvale
