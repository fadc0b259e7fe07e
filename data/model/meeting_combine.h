// Merging recordings into one meeting, and deciding whether a finished
// recording is worth keeping.
#pragma once

#include "data/model/meeting.h"

namespace sonvale {

// One step of folding meetings in start order: `base` (the running result)
// keeps its identity, takes `other`'s lines on its own time line and drops
// the notes, which no longer match the merged transcript.
Meeting combine(const Meeting& base, const Meeting& other);

// True for a recording too empty to keep: no words at all, or a short
// meeting (under 20 words and under a minute or still open). A starred
// meeting or a voice note with words is kept.
bool is_discardable(const Meeting& meeting);

}  // namespace sonvale
