/*
 * Copies meetings and action items into plain answer records and turns those records into JSON
 * values. The conversions from the model decide which fields stay absent, and the to_json
 * overloads then leave unset optionals out of the object. Records that hold others hand them to
 * the overload of their own type, so a search hit writes its meeting and snippets through theirs.
 * The page arithmetic stands apart: it only clamps numbers, and the caller cuts the list. No state
 * is kept between calls.
 */
#include "data/notes/notes_records.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sonvale {

namespace {

using support::JsonValue;

JsonValue strings(const std::vector<std::string>& texts) {
  return JsonValue::Array(texts.begin(), texts.end());
}

// T selects the to_json overload, so a record type needs one of its own before it can be listed
// here. An empty list gives an empty array, not an absent member.
template <typename T>
JsonValue array_of(const std::vector<T>& records) {
  JsonValue::Array out;
  out.reserve(records.size());
  for (const T& record : records) out.push_back(to_json(record));
  return out;
}

// Halves away from zero; a span too long for the integer saturates rather
// than wrapping.
int64_t whole_minutes(double seconds) {
  double minutes = std::round(seconds / 60.0);
  // NaN would fail both comparisons below and reach the cast, which is undefined for it.
  if (std::isnan(minutes)) return 0;
  // The bound lies just under 2^63 (about 9.223e18), so whatever reaches the cast fits. In the
  // usual case 90 seconds make 1.5 minutes and round to 2.
  if (minutes >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (minutes <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(minutes);
}

}  // namespace

// With a total of 25 and a limit of 10, offset 10 gives entries 10 to 19 and next_offset 20;
// offset 20 gives 20 to 24 and no next_offset.
PageWindow PageWindow::of(uint64_t total, std::optional<int64_t> offset,
                          std::optional<int64_t> limit, uint64_t default_size,
                          uint64_t largest_size) {
  uint64_t size = default_size;
  if (limit) {
    // A zero or negative limit becomes 1, tested before the cast because a negative value would
    // turn into a huge unsigned one. The largest size caps only a limit the caller gave, not the
    // default size.
    size = *limit < 1 ? 1 : std::min(static_cast<uint64_t>(*limit), largest_size);
  }
  uint64_t start = 0;
  // A negative offset counts as 0. One past the end becomes the total, which gives an empty page
  // with start equal to end.
  if (offset && *offset > 0) start = std::min(static_cast<uint64_t>(*offset), total);
  PageWindow window{start, std::min(start + size, total), std::nullopt};
  if (start + size < total) window.next_offset = window.end;
  return window;
}

MeetingSummary MeetingSummary::from_doc(const NotesDocument& doc) {
  const Meeting& m = doc.meeting;
  MeetingSummary s;
  s.id = m.id.as_upper_string();
  s.title = m.title;
  s.date = m.started_at.format_iso8601_local();
  if (m.ended_at) s.duration_minutes = whole_minutes(m.ended_at->seconds - m.started_at.seconds);
  s.kind = m.kind.value_or(MeetingKind::Meeting);
  s.status = meeting_status(m);
  if (!m.platform.empty()) s.platform = m.platform;
  s.folder = m.folder;
  // Both false and unset leave the field absent, so the JSON never holds starred as false.
  if (m.starred.value_or(false)) s.starred = true;
  s.participants = doc.people;
  if (doc.open_action_items > 0) s.open_action_items = doc.open_action_items;
  s.transcript_lines = doc.transcript.size();
  return s;
}

McpActionItem McpActionItem::from(const ActionItem& item) {
  return {item.text,          item.owner,
          item.done,          item.meeting_id.as_upper_string(),
          item.meeting_title, item.meeting_date.format_iso8601_local()};
}

JsonValue to_json(const MeetingSummary& s) {
  JsonValue out = JsonValue::object();
  out.set("id", s.id);
  out.set("title", s.title);
  out.set("date", s.date);
  if (s.duration_minutes) out.set("duration_minutes", *s.duration_minutes);
  out.set("kind", meeting_kind_name(s.kind));
  out.set("status", meeting_status_name(s.status));
  if (s.platform) out.set("platform", *s.platform);
  if (s.folder) out.set("folder", *s.folder);
  if (s.starred) out.set("starred", *s.starred);
  if (!s.participants.empty()) out.set("participants", strings(s.participants));
  if (s.open_action_items) out.set("open_action_items", *s.open_action_items);
  // Written even when 0, unlike open_action_items, which from_doc leaves unset at 0.
  out.set("transcript_lines", s.transcript_lines);
  return out;
}

JsonValue to_json(const Snippet& snippet) {
  JsonValue out = JsonValue::object();
  out.set("field", chunk_field_name(snippet.field));
  out.set("text", snippet.text);
  if (snippet.line) out.set("line", *snippet.line);
  if (snippet.at) out.set("at", *snippet.at);
  return out;
}

JsonValue to_json(const SearchHit& hit) {
  JsonValue out = JsonValue::object();
  out.set("meeting", to_json(hit.meeting));
  out.set("match", hit.match);
  out.set("snippets", array_of(hit.snippets));
  return out;
}

JsonValue to_json(const TranscriptPage& page) {
  JsonValue out = JsonValue::object();
  out.set("lines", strings(page.lines));
  out.set("offset", page.offset);
  out.set("total", page.total);
  if (page.next_offset) out.set("next_offset", *page.next_offset);
  return out;
}

JsonValue to_json(const MeetingDetail& detail) {
  JsonValue out = JsonValue::object();
  out.set("meeting", to_json(detail.meeting));
  if (detail.ended_at) out.set("ended_at", *detail.ended_at);
  if (detail.notes) out.set("notes", *detail.notes);
  if (detail.notes_error) out.set("notes_error", *detail.notes_error);
  if (detail.transcript) out.set("transcript", to_json(*detail.transcript));
  return out;
}

JsonValue to_json(const McpActionItem& item) {
  JsonValue out = JsonValue::object();
  out.set("text", item.text);
  if (item.owner) out.set("owner", *item.owner);
  out.set("done", item.done);
  out.set("meeting_id", item.meeting_id);
  out.set("meeting_title", item.meeting_title);
  out.set("meeting_date", item.meeting_date);
  return out;
}

JsonValue to_json(const McpDictation& dictation) {
  JsonValue out = JsonValue::object();
  out.set("date", dictation.date);
  out.set("app", dictation.app);
  out.set("text", dictation.text);
  if (dictation.error) out.set("error", *dictation.error);
  return out;
}

JsonValue to_json(const ActionListOutput& output) {
  JsonValue out = JsonValue::object();
  // These elements are JSON values already, so they are copied as they are instead of going
  // through array_of.
  out.set("actions", JsonValue::Array(output.actions));
  out.set("proposed", JsonValue::Array(output.proposed));
  out.set("invalid", strings(output.invalid));
  return out;
}

}  // namespace sonvale
