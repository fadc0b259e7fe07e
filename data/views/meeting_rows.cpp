/*
 * Shapes meetings and action items into list rows, and holds the time, text and value helpers that
 * the rows and the meeting detail share. meeting_row does the main work in a fixed order: live
 * flags, plain fields, duration, status, subtitle, then search text and preview.
 * recent_meeting_row starts from its result and replaces only the subtitle. The moment `now` is
 * passed in, so a caller can use one instant for a whole screen.
 */
#include "data/views/meeting_rows.h"

#include <cmath>
#include <string>

#include "data/model/date_text.h"
#include "data/model/meeting_text.h"
#include "data/model/person_tone.h"
#include "support/unicode.h"

namespace sonvale {
namespace {

std::string_view trim_spaces_tabs(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  // The result is a view into s and lives only as long as that text.
  return s.substr(b, e - b);
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

bool is_live_meeting(const Meeting& meeting, const SonvaleStore& store) {
  return store.live.meeting && store.live.meeting->id == meeting.id;
}

// The row parts every subtitle starts with: when, where and how long.
std::vector<std::string> subtitle_parts(const Meeting& meeting, const MeetingRowView& row,
                                        CfDate now) {
  // The duration comes from the row, not the meeting, so row.duration must be set before this is
  // called. Empty parts are left out, which avoids doubled separators.
  std::vector<std::string> parts{recent_time_text(meeting.started_at, now)};
  if (!meeting.platform.empty()) parts.push_back(meeting.platform);
  if (!row.duration.empty()) parts.push_back(row.duration);
  return parts;
}

}  // namespace

CfDate view_now(double now_ms) {
  // Written as a negated test so that NaN also falls back to the current time.
  if (!(now_ms > 0)) return CfDate::now();
  // Milliseconds to seconds, then from the Unix epoch to the later epoch CfDate counts from.
  // started_ms in meeting_row is the reverse step.
  return CfDate{now_ms / 1000 - kCfEpochUnixSeconds};
}

std::string recording_elapsed_text(CfDate started_at, CfDate now) {
  double seconds = now.seconds - started_at.seconds;
  // If the clock was set back after the start, the difference is negative and the text stays at
  // zero.
  return line_time_text(seconds > 0 ? seconds : 0);
}

std::string duration_text(double d) {
  // Negative, NaN and below one second all give an empty text, which subtitle_parts then drops.
  if (!(d >= 1)) return {};
  // From 59.5 on, rounding would give "60 sec", so minutes take over there: 59.4 gives "59 sec",
  // 59.5 gives "1 min", and 90 rounds 1.5 up to "2 min".
  if (d < 59.5) {
    double count = std::round(d);
    if (count < 1) count = 1;
    return std::to_string(static_cast<long long>(count)) + " sec";
  }
  // Infinity passes both tests above, and converting it to an integer would be undefined.
  if (!std::isfinite(d)) return {};
  return std::to_string(static_cast<long long>(std::round(d / 60))) + " min";
}

// Returns the first sentence under the summary heading, or of the whole notes when there is no
// such heading.
std::string summary_preview(std::string_view notes) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t end = notes.find('\n', start);
    // On the last line end is npos; the length is then far too large and substr cuts it to what
    // remains.
    lines.push_back(trim_spaces_tabs(notes.substr(start, end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  size_t first = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    // A prefix test in lower case, so a heading such as "## Summary of the call" matches too.
    if (support::to_lower(lines[i]).starts_with("## summary")) {
      first = i + 1;
      break;
    }
  }
  for (size_t i = first; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // Later headings are skipped rather than ending the search, so an empty summary section yields
    // text from the section after it.
    if (line.empty() || line.starts_with("#")) continue;
    if (line.starts_with("- ")) line.remove_prefix(2);
    for (size_t at = 0; at < line.size(); ++at) {
      char c = line[at];
      if (c != '.' && c != '!' && c != '?') continue;
      bool last = at + 1 == line.size();
      // A mark ends the sentence only at the end of the line or before white space: "Version 2.5
      // shipped. More soon." gives "Version 2.5 shipped." The test for the end comes first because
      // there is no character to decode after it.
      if (last || support::is_white_space(support::decode_utf8_at(line, at + 1).code_point)) {
        return std::string(support::trim_white_space(line.substr(0, at + 1)));
      }
    }
    // A line with no sentence end is returned whole; the following lines are not joined to it.
    return std::string(line);
  }
  return {};
}

MeetingRowView meeting_row(const Meeting& meeting, const SonvaleStore& store, CfDate now) {
  MeetingRowView row;
  bool live = is_live_meeting(meeting, store);
  row.is_recording = live && store.live.phase == RecordingPhase::Recording;
  row.is_writing_notes = live && store.live.phase == RecordingPhase::WritingNotes;
  row.id = meeting.id.as_upper_string();
  row.title = meeting.title;
  row.platform = meeting.platform;
  row.folder = meeting.folder.value_or("");
  row.starred = meeting.starred.value_or(false);
  row.ended = meeting.ended_at.has_value();
  // A failed attempt counts as needing notes even if an older summary exists. This flag ignores
  // the phase, so it can be true while notes are being written, when status stays empty.
  row.needs_notes = row.ended && (!meeting.summary || meeting.summary_error);
  row.has_lines = !meeting.lines.empty();
  row.started_ms = (meeting.started_at.seconds + kCfEpochUnixSeconds) * 1000;

  std::string elapsed = row.is_recording ? recording_elapsed_text(meeting.started_at, now) : "";
  if (row.is_recording) {
    row.duration = elapsed;
  } else if (meeting.ended_at) {
    // A meeting that is neither recording nor ended keeps an empty duration.
    row.duration = duration_text(meeting.ended_at->seconds - meeting.started_at.seconds);
  }

  if (!row.is_recording && !row.is_writing_notes && row.ended) {
    if (meeting.summary_error) {
      std::string error = support::to_lower(*meeting.summary_error);
      // The wording of the stored error picks the status, so rewording those messages at their
      // source would turn "interrupted" into "needs notes".
      bool interrupted = error.find("interrupted") != std::string::npos ||
                         error.find("quit while recording") != std::string::npos;
      row.status = interrupted ? "interrupted" : "needs notes";
    } else if (!meeting.summary) {
      row.status = "needs notes";
    }
  }

  if (row.is_recording) {
    // A recording row leaves out the start time and shows the running time instead.
    row.subtitle = meeting.platform.empty() ? "Recording " + elapsed
                                            : "Recording · " + meeting.platform + " · " + elapsed;
  } else {
    std::vector<std::string> parts = subtitle_parts(meeting, row, now);
    if (row.is_writing_notes) parts.push_back("writing notes");
    row.subtitle = join(parts, " · ");
  }

  // Lower-cased once here, so a search term must be lower-cased as well to match. The spaces keep
  // the last word of one field from running into the next.
  row.search_text =
      support::to_lower(meeting.title + " " + meeting.platform + " " + row.folder + " " +
                        meeting.summary.value_or("") + " " + transcript_text(meeting));
  if (meeting.summary) row.preview = summary_preview(*meeting.summary);
  return row;
}

MeetingRowView recent_meeting_row(const Meeting& meeting, const SonvaleStore& store, CfDate now) {
  MeetingRowView row = meeting_row(meeting, store, now);
  // A recording row keeps its "Recording" subtitle with the running time.
  if (row.is_recording) return row;
  std::vector<std::string> parts = subtitle_parts(meeting, row, now);
  if (meeting.participants && !meeting.participants->empty()) {
    // One more than the stored list: three participants give "4 people". An absent or empty list
    // adds no part.
    parts.push_back(std::to_string(meeting.participants->size() + 1) + " people");
  }
  row.subtitle = join(parts, " · ");
  return row;
}

TaskRowView task_row(const ActionItem& item, const NamesByMeeting& participants_by_meeting,
                     const NamesByMeeting& choices_by_meeting, CfDate now) {
  TaskRowView row;
  row.meeting_id = item.meeting_id.as_upper_string();
  // Meeting id and line number together, so equal line numbers in two meetings give different row
  // ids.
  row.id = row.meeting_id + "-" + std::to_string(item.line);
  row.meeting_title = item.meeting_title;
  row.date_text = month_day_text(item.meeting_date);
  row.age_text = relative_age_text(item.meeting_date, now);
  row.line = static_cast<double>(item.line);
  row.text = item.text;
  row.done = item.done;
  // Three cases: no owner shows "Assign", an empty owner keeps an empty label, and a named owner
  // shows the name. In the first two the owner text stays empty and mine stays false.
  if (!item.owner) {
    row.owner_label = "Assign";
    row.tone = "unknown";
  } else if (item.owner->empty()) {
    row.tone = "unknown";
  } else {
    row.owner = *item.owner;
    row.owner_label = *item.owner;
    auto names = participants_by_meeting.find(item.meeting_id);
    // A lasting empty list lets both branches below refer to a vector without copying one.
    static const std::vector<std::string> kNoNames;
    row.tone = std::string(person_tone(
        *item.owner, names == participants_by_meeting.end() ? kNoNames : names->second));
    row.mine = *item.owner == "Me";
  }
  auto choices = choices_by_meeting.find(item.meeting_id);
  // A meeting missing from the map still offers the two basic choices.
  row.owner_choices = choices == choices_by_meeting.end()
                          ? std::vector<std::string>{"Me", "Unassigned"}
                          : choices->second;
  return row;
}

std::string app_display_name(std::string_view bundle_id) {
  static constexpr std::pair<std::string_view, std::string_view> kKnown[] = {
      {"us.zoom.xos", "Zoom"},
      {"com.apple.mail", "Mail"},
      {"com.apple.notes", "Notes"},
      {"com.apple.safari", "Safari"},
      {"com.apple.finder", "Finder"},
      {"com.google.chrome", "Chrome"},
      {"com.tinyspeck.slackmacgap", "Slack"},
  };
  // Only the lookup uses lower case, so the table's ids must be written in lower case. The
  // fallback keeps the original case: "com.example.Editor" gives "Editor".
  std::string lower = support::to_lower(bundle_id);
  for (const auto& [id, name] : kKnown) {
    if (lower == id) return std::string(name);
  }
  size_t dot = bundle_id.rfind('.');
  // Without a dot, or with nothing after the last one, the id itself is the name, so a non-empty
  // id never gives an empty text.
  if (dot == std::string_view::npos || dot + 1 == bundle_id.size()) return std::string(bundle_id);
  return std::string(bundle_id.substr(dot + 1));
}

telso::Value text_list_value(const std::vector<std::string>& texts) {
  std::vector<telso::Value> items;
  items.reserve(texts.size());
  for (const std::string& t : texts) items.push_back(telso::Value::text(t));
  return telso::Value::list(std::move(items));
}

telso::Value text_pair_list_value(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<telso::Value> items;
  items.reserve(pairs.size());
  for (const auto& [first, second] : pairs) {
    items.push_back(telso::Value::record({telso::Value::text(first), telso::Value::text(second)}));
  }
  return telso::Value::list(std::move(items));
}

telso::Value to_telso_value(const MeetingRowView& r) {
  using telso::Value;
  // Read by position: the order here is a contract with the reader of the record, so a change must
  // be made on both sides.
  return Value::record(
      {Value::text(r.id), Value::text(r.title), Value::text(r.platform), Value::text(r.folder),
       Value::boolean(r.starred), Value::boolean(r.is_recording),
       Value::boolean(r.is_writing_notes), Value::boolean(r.needs_notes), Value::text(r.status),
       Value::text(r.subtitle), Value::text(r.duration), Value::number(r.started_ms),
       Value::text(r.search_text), Value::text(r.preview), Value::boolean(r.has_lines),
       Value::boolean(r.ended)});
}

telso::Value to_telso_value(const TaskRowView& r) {
  using telso::Value;
  // Both owner texts are sent: owner is empty for an unassigned task, while owner_label may hold
  // the prompt "Assign".
  return Value::record({Value::text(r.id), Value::text(r.meeting_id), Value::text(r.meeting_title),
                        Value::text(r.date_text), Value::text(r.age_text), Value::number(r.line),
                        Value::text(r.owner), Value::text(r.owner_label), Value::text(r.tone),
                        Value::text(r.text), Value::boolean(r.done), Value::boolean(r.mine),
                        text_list_value(r.owner_choices)});
}

}  // namespace sonvale
