/*
 * Converts a timed piece of text to and from a JSON object, with all three keys required on
 * reading.
 */
#include "data/model/transcript_segment.h"

#include <array>

namespace sonvale {

namespace {
// The positions are used as field numbers by the switch, the seen flags and the missing-field
// report, so they must change together.
constexpr std::array<std::string_view, 3> kFields = {"start", "end", "text"};
}

TranscriptSegment read_transcript_segment(support::JsonReader& r) {
  TranscriptSegment seg;
  bool seen[3] = {false, false, false};
  support::JsonStructReader s(r, "TranscriptSegment", kFields);
  while (auto f = s.next()) {
    seen[*f] = true;
    switch (*f) {
      case 0:
        seg.start = r.read_f64();
        break;
      case 1:
        seg.end = r.read_f64();
        break;
      case 2:
        seg.text = r.read_string();
        break;
    }
  }
  // Zero times and an empty text are valid values, so absence is tracked by the flags and not
  // guessed from the defaults.
  for (size_t i = 0; i < 3; ++i) {
    if (!seen[i]) s.missing(i);
  }
  s.end();
  return seg;
}

void write_transcript_segment(support::JsonWriter& w, const TranscriptSegment& segment) {
  w.begin_object();
  w.key("start");
  w.f64(segment.start);
  w.key("end");
  w.f64(segment.end);
  w.key("text");
  w.string(segment.text);
  w.end_object();
}

}  // namespace sonvale
