/*
 * Builds the detail of one meeting in steps: resolve the reference to an id, take the live or the
 * stored copy, then fill a view with texts ready to show, and finally flatten it into positional
 * values. One list of names is computed early and used for the tones of participants, transcript
 * lines and the current speaker, as well as for the notes sections, so a person is toned from the
 * same list throughout. While the meeting records, the live state also supplies names, the source
 * text and the speaking-now entry.
 */
#include "data/views/meeting_detail.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "data/model/date_text.h"
#include "data/model/meeting_text.h"
#include "data/model/participants.h"
#include "data/model/person_tone.h"
#include "data/model/total_order.h"
#include "data/views/meeting_rows.h"
#include "support/unicode.h"

namespace sonvale {
namespace {

// A meeting with a platform and an end reads "platform · start–end"; without an end only the start
// shows, and without a platform the leading part and its dot go.
std::string when_text(const Meeting& meeting) {
  std::string start = date_time_text(meeting.started_at);
  if (meeting.ended_at) start += "–" + clock_text(*meeting.ended_at);
  if (meeting.platform.empty()) return start;
  return meeting.platform + " · " + start;
}

// The people of the meeting: while it records, everyone seen so far once
// each in byte order; otherwise the stored list as it is.
std::vector<std::string> participant_names(const Meeting& meeting, const LiveRecording& live,
                                           bool is_recording) {
  if (!is_recording) return meeting.participants.value_or(std::vector<std::string>{});
  std::set<std::string> names;
  if (meeting.participants)
    names.insert(meeting.participants->begin(), meeting.participants->end());
  for (const Line& line : meeting.lines) {
    if (line.name) names.insert(*line.name);
  }
  // Someone can be speaking before any line carries their name. Merging them here gives them a
  // participant entry that can be marked as speaking.
  names.insert(live.speaking.begin(), live.speaking.end());
  return {names.begin(), names.end()};
}

// Picks up to eight finished meetings with transcript lines whose start is nearest to this one's,
// whether earlier or later.
std::vector<RelatedMeetingView> related_meetings(const Meeting& meeting,
                                                 const SonvaleStore& store) {
  // Pointers into store.meetings, so the store must not change until the result is built.
  std::vector<const Meeting*> candidates;
  for (const Meeting& other : store.meetings) {
    if (other.id == meeting.id) continue;
    // The live meeting is left out by id in whatever phase it is, even if its stored copy already
    // has lines and an end.
    if (store.live.meeting && store.live.meeting->id == other.id) continue;
    if (other.lines.empty() || !other.ended_at) continue;
    candidates.push_back(&other);
  }
  auto distance = [&](const Meeting* m) {
    return std::fabs(m->started_at.seconds - meeting.started_at.seconds);
  };
  // The distance has no sign, so a meeting one hour before and one an hour after tie; the stable
  // sort then keeps them in store order.
  std::stable_sort(candidates.begin(), candidates.end(), [&](const Meeting* a, const Meeting* b) {
    return total_less(distance(a), distance(b));
  });
  if (candidates.size() > 8) candidates.resize(8);
  std::vector<RelatedMeetingView> related;
  for (const Meeting* m : candidates) {
    related.push_back({m->id.as_upper_string(), m->title + " · " + date_time_text(m->started_at)});
  }
  return related;
}

// The live transcript takes the place of the audio caption only while recording and only once it
// has text; before the first words the caption shows.
std::string source_text(const Meeting& meeting, const LiveRecording& live, bool is_recording) {
  if (is_recording) {
    std::string text = live.transcript_text();
    if (!text.empty()) return text;
  }
  std::string audio = meeting.kind == MeetingKind::Note
                          ? "Your mic, transcribed on this Mac"
                          : "Your mic and call audio, transcribed on this Mac";
  return meeting.platform.empty() ? audio : meeting.platform + " · " + audio;
}

}  // namespace

std::string name_initials(std::string_view name) {
  if (name == "Me") return "Me";
  std::string out;
  int words = 0;
  // Tracks whether the previous character belonged to a word, so a run of spaces counts as one
  // break: "blue  green red" gives "BG".
  bool in_word = false;
  for (const support::Utf8Char& c : support::Utf8Chars(name)) {
    bool space = support::is_white_space(c.code_point);
    if (!space && !in_word && words < 2) {
      // Takes the whole UTF-8 character by offset and length, so a letter of several bytes is not
      // cut.
      out += support::to_upper(name.substr(c.offset, c.length));
      ++words;
    }
    in_word = !space;
  }
  return out;
}

MeetingDetailView build_meeting_detail(const SonvaleStore& store, std::string_view reference,
                                       double now_ms) {
  MeetingDetailView detail;
  std::optional<UpperUuid> id = store.resolve_meeting_id(reference);
  if (!id) {
    // An unresolved reference is echoed as it was given, with found left false and the other
    // fields at their defaults.
    detail.id = std::string(reference);
    return detail;
  }
  const LiveRecording& live = store.live;
  std::optional<Meeting> found;
  // While recording, the live copy wins over a stored one with the same id. In the other phases
  // the stored copy is used, even if the meeting is still the live one.
  if (live.phase == RecordingPhase::Recording && live.meeting && live.meeting->id == *id) {
    found = *live.meeting;
  } else {
    auto it = std::find_if(store.meetings.begin(), store.meetings.end(),
                           [&](const Meeting& m) { return m.id == *id; });
    if (it != store.meetings.end()) found = *it;
  }
  detail.id = id->as_upper_string();
  // The id resolved but no copy matched: the caller gets the full upper-case id, still with found
  // false.
  if (!found) return detail;
  const Meeting& meeting = *found;

  detail.found = true;
  detail.title = meeting.title;
  detail.platform = meeting.platform;
  detail.when_text = when_text(meeting);
  detail.folder = meeting.folder.value_or("");
  detail.starred = meeting.starred.value_or(false);
  detail.is_note = meeting.kind == MeetingKind::Note;
  // True in any phase as long as the live slot holds this meeting; the next two flags narrow it
  // down by phase, so at most one of them is set.
  detail.is_live = live.meeting && live.meeting->id == meeting.id;
  detail.is_recording = detail.is_live && live.phase == RecordingPhase::Recording;
  detail.is_writing_notes = detail.is_live && live.phase == RecordingPhase::WritingNotes;
  if (detail.is_recording)
    detail.elapsed_text = recording_elapsed_text(meeting.started_at, view_now(now_ms));
  detail.summary_error = meeting.summary_error.value_or("");
  detail.markdown = markdown(meeting);
  detail.export_file_name = export_file_name(meeting);
  detail.has_notes = meeting.summary.has_value();

  // Must come after is_recording, which decides between the merged list and the stored one.
  std::vector<std::string> names = participant_names(meeting, live, detail.is_recording);
  for (const std::string& name : names) {
    // The is_recording test comes first, so names in live.speaking don't mark anyone in a meeting
    // that is not the one being recorded.
    bool speaking = detail.is_recording && std::find(live.speaking.begin(), live.speaking.end(),
                                                     name) != live.speaking.end();
    detail.participants.push_back(
        {name, name_initials(name), std::string(person_tone(name, names)), speaking});
  }
  detail.owner_choices = owner_choices(meeting);
  detail.related = related_meetings(meeting, store);
  // Without a summary the sections stay empty, in step with has_notes.
  if (meeting.summary) detail.sections = notes_sections(*meeting.summary, names);

  for (size_t i = 0; i < meeting.lines.size(); ++i) {
    const Line& line = meeting.lines[i];
    bool me = line.speaker == Speaker::Me;
    TranscriptLineView view;
    // Position in meeting.lines from 0, held as a double because it is sent as a number value.
    view.index = static_cast<double>(i);
    view.speaker = std::string(speaker_name(line.speaker));
    // A recorded name wins even on the user's own lines, yet those keep the tone "me". A line by
    // someone else without a name shows "Others", with unnamed set and the tone "unknown".
    view.name = line.name ? *line.name : (me ? "Me" : "Others");
    view.unnamed = !me && !line.name;
    view.tone = me ? "me" : (line.name ? std::string(person_tone(*line.name, names)) : "unknown");
    view.time_text = line_time_text(line.start);
    view.text = line.text;
    detail.transcript.push_back(std::move(view));
  }
  detail.source_text = source_text(meeting, live, detail.is_recording);
  // Adds at most one entry. With several people speaking, the first in live.speaking gets the
  // partial text; with none, it stays with "Others".
  if (detail.is_recording && live.remote_partial_text) {
    SpeakingNowView now{"Others", "unknown", *live.remote_partial_text};
    if (!live.speaking.empty()) {
      now.name = live.speaking.front();
      // This name is sure to be in names, since participant_names merges live.speaking while
      // recording.
      now.tone = std::string(person_tone(now.name, names));
    }
    detail.speaking_now.push_back(std::move(now));
  }
  return detail;
}

telso::Value to_telso_values(const MeetingDetailView& d) {
  using telso::Value;
  std::vector<Value> participants, related, sections, transcript, speaking;
  for (const auto& p : d.participants) {
    participants.push_back(Value::record({Value::text(p.name), Value::text(p.initials),
                                          Value::text(p.tone), Value::boolean(p.is_speaking)}));
  }
  for (const auto& r : d.related) {
    related.push_back(Value::record({Value::text(r.id), Value::text(r.subtitle)}));
  }
  for (const auto& s : d.sections) sections.push_back(to_telso_value(s));
  for (const auto& t : d.transcript) {
    transcript.push_back(
        Value::record({Value::number(t.index), Value::text(t.speaker), Value::text(t.name),
                       Value::boolean(t.unnamed), Value::text(t.tone), Value::text(t.time_text),
                       Value::text(t.text)}));
  }
  for (const auto& s : d.speaking_now) {
    speaking.push_back(
        Value::record({Value::text(s.name), Value::text(s.tone), Value::text(s.text)}));
  }
  // Values carry no field names, so position alone tells them apart. Swapping two texts would
  // still compile; a new value must also be counted in kMeetingDetailValues and expected by
  // whatever reads the record.
  return Value::record({Value::text(d.id),
                        Value::boolean(d.found),
                        Value::text(d.title),
                        Value::text(d.platform),
                        Value::text(d.when_text),
                        Value::text(d.folder),
                        Value::boolean(d.starred),
                        Value::boolean(d.is_note),
                        Value::boolean(d.is_live),
                        Value::boolean(d.is_recording),
                        Value::boolean(d.is_writing_notes),
                        Value::text(d.elapsed_text),
                        Value::text(d.summary_error),
                        Value::text(d.markdown),
                        Value::text(d.export_file_name),
                        Value::boolean(d.has_notes),
                        Value::list(std::move(participants)),
                        text_list_value(d.owner_choices),
                        Value::list(std::move(related)),
                        Value::list(std::move(sections)),
                        Value::list(std::move(transcript)),
                        Value::text(d.source_text),
                        Value::list(std::move(speaking))});
}

}  // namespace sonvale
