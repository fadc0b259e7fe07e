// A meeting as text: transcript lines, the whole transcript, the Markdown
// export and the name proposed for its file.
#pragma once

#include <string>
#include <string_view>

#include "data/model/meeting.h"

namespace sonvale {

// "[01:05] Ann: text"; from an hour on "[1:02:05] ...". The name is the
// line's own when it has one, else "Me" or "Others".
std::string formatted(const Line& line);

// The name a line is shown under: its own, else "Me" or "Others".
std::string_view speaker_label(const Line& line);
// The line's start as "mm:ss", from an hour on "h:mm:ss"; a start that is
// not a positive finite number is "00:00".
std::string line_time_text(double start);

// Every line formatted, joined by line feeds.
std::string transcript_text(const Meeting& meeting);

// The notes (or "# <title>" without notes), then the transcript.
std::string markdown(const Meeting& meeting);

// "<local start date> <title>.md", with the characters that file systems or
// shells trip over replaced by "-".
std::string export_file_name(const Meeting& meeting);

}  // namespace sonvale
