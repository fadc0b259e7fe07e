// Meeting: one recording with its transcript, and its file format.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/model/cf_date.h"
#include "data/model/upper_uuid.h"
#include "support/json_error.h"
#include "support/json_reader.h"
#include "support/json_writer.h"
#include "support/result.h"

namespace sonvale {

enum class Speaker { Me, Others };
enum class MeetingKind { Meeting, Note };

// "me" / "others"; "meeting" / "note".
std::string_view speaker_name(Speaker s);
std::string_view meeting_kind_name(MeetingKind k);

struct Line {
  Speaker speaker = Speaker::Me;
  double start = 0;  // seconds from the start of the recording
  std::string text;
  std::optional<std::string> name;  // shown instead of the speaker's label

  friend bool operator==(const Line&, const Line&) = default;
};

struct Meeting {
  UpperUuid id;
  std::string title;
  std::string platform;
  CfDate started_at;
  std::optional<CfDate> ended_at;
  std::vector<Line> lines;
  std::optional<std::vector<std::string>> participants;
  std::optional<std::string> summary;
  std::optional<std::string> summary_error;
  std::optional<MeetingKind> kind;
  std::optional<bool> starred;
  std::optional<std::string> folder;

  friend bool operator==(const Meeting&, const Meeting&) = default;
};

// "<ID>.json", the meeting's file name inside the "Meetings" folder.
std::string meeting_file_name(const UpperUuid& id);
// The id a file named "<UUID>.json" stands for, if its name is one.
std::optional<UpperUuid> meeting_id_from_file_name(std::string_view file_name);

// Reads one meeting file. A file without an `id` takes `fallback_id` when
// given (the id its file name stands for), else a new random id.
support::Result<Meeting, support::JsonError> read_meeting(
    std::string_view bytes, std::optional<UpperUuid> fallback_id = std::nullopt);
// Reads a meeting or a line at the reader's place (for files that embed them).
Meeting read_meeting_value(support::JsonReader& r, std::optional<UpperUuid> fallback_id);
Line read_line_value(support::JsonReader& r);

// The bytes of a meeting file: compact JSON with keys in file order. Refuses
// a date or a line start that is not finite, which could not be read back.
support::Result<std::string, std::string> write_meeting(const Meeting& meeting);
support::Status<std::string> write_meeting_value(support::JsonWriter& w, const Meeting& meeting);
support::Status<std::string> write_line_value(support::JsonWriter& w, const Line& line);

}  // namespace sonvale
