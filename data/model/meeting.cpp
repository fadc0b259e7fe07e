/*
 * Reads and writes one meeting as a JSON object, and maps ids to file names and back. Reading goes
 * from read_meeting through read_meeting_value to read_line_value, all on one JsonReader that
 * holds any error until read_meeting checks it at the end. Writing mirrors this with one
 * JsonWriter, but stops at the first value it refuses and returns that error. Optional fields that
 * are unset are left out, so reading the result leaves them unset again.
 */
#include "data/model/meeting.h"

#include <array>
#include <cmath>

#include "support/try.h"

namespace sonvale {

namespace {

// Index order matters: the switch in read_meeting_value and its missing() calls use these
// positions, as read_line_value does with kLineFields.
constexpr std::array<std::string_view, 12> kMeetingFields = {
    "id",           "title",   "platform",     "startedAt", "endedAt", "lines",
    "participants", "summary", "summaryError", "kind",      "starred", "folder"};
constexpr std::array<std::string_view, 4> kLineFields = {"speaker", "start", "text", "name"};
// Must follow the order of the Speaker enumerators, as kKinds must follow MeetingKind: names are
// looked up by enum value, and reading casts the index found back to the enum.
constexpr std::array<std::string_view, 2> kSpeakers = {"me", "others"};
constexpr std::array<std::string_view, 2> kKinds = {"meeting", "note"};

}  // namespace

std::string_view speaker_name(Speaker s) {
  return kSpeakers[static_cast<size_t>(s)];
}
std::string_view meeting_kind_name(MeetingKind k) {
  return kKinds[static_cast<size_t>(k)];
}

std::string meeting_file_name(const UpperUuid& id) {
  return id.as_upper_string() + ".json";
}

std::optional<UpperUuid> meeting_id_from_file_name(std::string_view file_name) {
  constexpr std::string_view kExt = ".json";
  // The name must be longer than the extension, so a bare ".json" is refused before any id is
  // parsed. The comparison is case-sensitive: "X.JSON" gives no id.
  if (file_name.size() <= kExt.size() || file_name.substr(file_name.size() - kExt.size()) != kExt) {
    return std::nullopt;
  }
  return UpperUuid::parse(file_name.substr(0, file_name.size() - kExt.size()));
}

Line read_line_value(support::JsonReader& r) {
  Line line;
  bool has_speaker = false, has_start = false, has_text = false;
  support::JsonStructReader s(r, "Line", kLineFields);
  while (auto f = s.next()) {
    switch (*f) {
      case 0:
        if (auto v = r.read_variant(kSpeakers)) line.speaker = static_cast<Speaker>(*v);
        // Set even when no variant came back, so a speaker that is present but not accepted is not
        // also reported as missing.
        has_speaker = true;
        break;
      case 1:
        line.start = r.read_f64();
        has_start = true;
        break;
      case 2:
        line.text = r.read_string();
        has_text = true;
        break;
      case 3:
        line.name = r.read_optional_string();
        break;
    }
  }
  if (!has_speaker) s.missing(0);
  if (!has_start) s.missing(1);
  if (!has_text) s.missing(2);
  s.end();
  return line;
}

// The value returned after an error may be half filled; callers must look at r.failed() before
// using it.
Meeting read_meeting_value(support::JsonReader& r, std::optional<UpperUuid> fallback_id) {
  Meeting m;
  bool has_id = false, has_title = false, has_platform = false, has_started = false;
  support::JsonStructReader s(r, "Meeting", kMeetingFields);
  while (auto f = s.next()) {
    switch (*f) {
      case 0:
        m.id = read_upper_uuid(r);
        has_id = true;
        break;
      case 1:
        m.title = r.read_string();
        has_title = true;
        break;
      case 2:
        m.platform = r.read_string();
        has_platform = true;
        break;
      case 3:
        m.started_at = read_cf_date(r);
        has_started = true;
        break;
      case 4:
        if (!r.read_null()) m.ended_at = read_cf_date(r);
        break;
      case 5: {
        // Has no presence flag: a meeting without "lines" is accepted and has an empty transcript.
        support::JsonArrayReader a(r);
        while (a.next()) m.lines.push_back(read_line_value(r));
        a.end();
        break;
      }
      case 6:
        // Null leaves participants unset, while [] sets an empty list. The writer keeps the two
        // apart by omitting the first and writing the second as [].
        if (!r.read_null()) {
          std::vector<std::string> names;
          support::JsonArrayReader a(r);
          while (a.next()) names.push_back(r.read_string());
          a.end();
          m.participants = std::move(names);
        }
        break;
      case 7:
        m.summary = r.read_optional_string();
        break;
      case 8:
        m.summary_error = r.read_optional_string();
        break;
      case 9:
        if (!r.read_null()) {
          if (auto v = r.read_variant(kKinds)) m.kind = static_cast<MeetingKind>(*v);
        }
        break;
      case 10:
        if (!r.read_null()) m.starred = r.read_bool();
        break;
      case 11:
        m.folder = r.read_optional_string();
        break;
    }
  }
  // A stored id wins over the fallback, so a file that was renamed keeps the id inside it.
  if (!has_id) m.id = fallback_id ? *fallback_id : UpperUuid::new_random();
  if (!has_title) s.missing(1);
  if (!has_platform) s.missing(2);
  if (!has_started) s.missing(3);
  s.end();
  return m;
}

support::Result<Meeting, support::JsonError> read_meeting(std::string_view bytes,
                                                          std::optional<UpperUuid> fallback_id) {
  support::JsonReader r(bytes);
  Meeting m = read_meeting_value(r, fallback_id);
  r.finish();
  if (r.failed()) return support::Err{r.error()};
  return m;
}

support::Status<std::string> write_line_value(support::JsonWriter& w, const Line& line) {
  // Checked before begin_object, so a refused line adds nothing to the writer.
  if (!std::isfinite(line.start)) {
    return support::Err{
        std::string("a transcript line whose start is not a finite number cannot be stored")};
  }
  w.begin_object();
  w.key("speaker");
  w.string(speaker_name(line.speaker));
  w.key("start");
  w.f64(line.start);
  w.key("text");
  w.string(line.text);
  if (line.name) {
    w.key("name");
    w.string(*line.name);
  }
  w.end_object();
  return support::Unit{};
}

// On an error the object is left open with part of its keys written, so the caller must discard
// the writer, as write_meeting does by returning early.
support::Status<std::string> write_meeting_value(support::JsonWriter& w, const Meeting& m) {
  w.begin_object();
  w.key("id");
  write_upper_uuid(w, m.id);
  w.key("title");
  w.string(m.title);
  w.key("platform");
  w.string(m.platform);
  w.key("startedAt");
  SUPPORT_TRY_STATUS(write_cf_date(w, m.started_at));
  if (m.ended_at) {
    w.key("endedAt");
    SUPPORT_TRY_STATUS(write_cf_date(w, *m.ended_at));
  }
  w.key("lines");
  w.begin_array();
  for (const Line& line : m.lines) {
    SUPPORT_TRY_STATUS(write_line_value(w, line));
  }
  w.end_array();
  if (m.participants) {
    w.key("participants");
    w.begin_array();
    for (const auto& p : *m.participants) w.string(p);
    w.end_array();
  }
  if (m.summary) {
    w.key("summary");
    w.string(*m.summary);
  }
  if (m.summary_error) {
    w.key("summaryError");
    w.string(*m.summary_error);
  }
  if (m.kind) {
    w.key("kind");
    w.string(meeting_kind_name(*m.kind));
  }
  // Tests whether the flag is set, not its value: a stored false is written as false rather than
  // dropped.
  if (m.starred) {
    w.key("starred");
    w.boolean(*m.starred);
  }
  if (m.folder) {
    w.key("folder");
    w.string(*m.folder);
  }
  w.end_object();
  return support::Unit{};
}

support::Result<std::string, std::string> write_meeting(const Meeting& meeting) {
  support::JsonWriter w;
  SUPPORT_TRY_STATUS(write_meeting_value(w, meeting));
  return std::move(w).take();
}

}  // namespace sonvale
