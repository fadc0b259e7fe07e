// TranscriptSegment: a timed piece of recognised text, as the speech worker
// reports it (never stored in meeting files).
#pragma once

#include <string>

#include "support/json_reader.h"
#include "support/json_writer.h"

namespace sonvale {

struct TranscriptSegment {
  std::string text;
  double start = 0;  // seconds
  double end = 0;    // seconds

  friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;
};

// Keys `start`, `end`, `text`, all three required.
TranscriptSegment read_transcript_segment(support::JsonReader& r);
// {"start":..,"end":..,"text":..} in that order.
void write_transcript_segment(support::JsonWriter& w, const TranscriptSegment& segment);

}  // namespace sonvale
