/*
 * Turns a finished meeting into notes on a worker thread and stores the result.
 * drain_summarize_job takes the queued job out of the store under the lock and hands it to a
 * thread, where run_notes_job calls the generator unlocked and then locks again to update the
 * meeting. Both work on a copy of the stored meeting and pass it to upsert_meeting. The meeting is
 * looked up again by id after the wait, because the store may have changed meanwhile.
 */
#include "data/store/notes_job.h"

#include <algorithm>
#include <utility>

#include "data/model/meeting_text.h"
#include "data/model/participants.h"
#include "support/named_thread.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

constexpr size_t kTitleLimit = 80;

bool is_wrapping(char32_t c) {
  switch (c) {
    case U'"':
    case U'\'':
    case U'\u201C':
    case U'\u201D':
    case U'\u2018':
    case U'\u2019':
    case U'#':
    case U'*':
    case U'`':
      return true;
    default:
      return false;
  }
}

// Matches at the start of the text too, as strip works on both ends.
bool is_end_mark(char32_t c) {
  return support::is_white_space(c) || c == U'.' || c == U'!' || c == U'?';
}

// The text without the characters matching `drop` at either end.
template <typename Pred>
std::string_view strip(std::string_view text, Pred drop) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end) {
    auto c = support::decode_utf8_at(text, begin);
    if (!drop(c.code_point)) break;
    begin += c.length;
  }
  // Walk forward to find the last character to keep.
  size_t keep_end = begin;
  for (size_t at = begin; at < end;) {
    auto c = support::decode_utf8_at(text, at);
    at += c.length;
    // Moving keep_end past each kept character leaves dropped ones in the middle alone: "v1.2
    // ready!" becomes "v1.2 ready". If everything is dropped, begin has reached the end and the
    // result is empty.
    if (!drop(c.code_point)) keep_end = at;
  }
  return text.substr(begin, keep_end - begin);
}

// The job's meeting as it is in the store; the writing-notes phase ends
// when that meeting is the live one.
void end_writing_phase(SonvaleStore& store, const UpperUuid& id) {
  LiveRecording& live = store.live;
  // The id is compared because another recording may be live by the time the notes arrive, and its
  // phase must not be ended.
  if (live.phase == RecordingPhase::WritingNotes && live.meeting && live.meeting->id == id) {
    live.phase = RecordingPhase::None;
    live.meeting.reset();
  }
}

// The pointer leads into the store's vector, so it holds only under the lock and until the vector
// changes.
Meeting* stored_meeting(SonvaleStore& store, const UpperUuid& id) {
  auto found = std::find_if(store.meetings.begin(), store.meetings.end(),
                            [&](const Meeting& m) { return m.id == id; });
  return found == store.meetings.end() ? nullptr : &*found;
}

}  // namespace

SummarizeJob summarize_job_for(const Meeting& meeting, const DictionaryText& dictionary,
                               const AppSettingsState& settings) {
  SummarizeJob job;
  job.meeting = meeting;
  job.title = meeting.title;
  job.platform = meeting.platform;
  for (const Line& line : meeting.lines) job.lines.push_back(formatted(line));
  job.participants = meeting.participants;
  job.started_at = meeting.started_at.seconds;
  job.is_voice_note = meeting.kind == MeetingKind::Note;
  job.vocabulary = dictionary.terms;
  for (const VocabCorrection& c : dictionary.corrections)
    job.corrections.emplace_back(c.wrong, c.right);
  job.summary_cli = settings.summary_cli;
  job.summary_model = settings.summary_model;
  job.summary_args = settings.summary_args;
  job.summary_prompt = settings.summary_prompt;
  return job;
}

std::optional<std::string> title_from_notes(std::string_view notes) {
  size_t start = 0;
  std::optional<std::string_view> heading;
  // The `<=` lets a last line without a newline be examined; `start` then becomes size + 1 and
  // ends the loop.
  while (start <= notes.size()) {
    size_t end = notes.find('\n', start);
    if (end == std::string_view::npos) end = notes.size();
    std::string_view line = notes.substr(start, end - start);
    // The space is part of the test, so "## Summary" is passed over.
    if (line.starts_with("# ")) {
      heading = line.substr(2);
      break;
    }
    start = end + 1;
  }
  if (!heading) return std::nullopt;
  std::string_view text = *heading;
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  text = support::trim_white_space(text);
  // Wrapping goes first so that the end marks inside it are exposed: "\"Launch plan.\"" becomes
  // "Launch plan." and then "Launch plan".
  text = strip(text, is_wrapping);
  text = strip(text, is_end_mark);
  if (text.empty()) return std::nullopt;

  size_t count = 0;
  size_t cut = text.size();
  for (size_t at = 0; at < text.size();) {
    // Counts code points, not bytes, so a character is never split. A title of exactly 80 leaves
    // the loop with `cut` at the end and is returned whole; one of 81 is cut after the 80th.
    if (count == kTitleLimit) {
      cut = at;
      break;
    }
    at += support::decode_utf8_at(text, at).length;
    ++count;
  }
  if (cut == text.size()) return std::string(text);
  std::string title(strip(text.substr(0, cut), support::is_white_space));
  return title + "\u2026";
}

void run_notes_job(const SummarizeJob& job, const StoreHandles& handles,
                   const NotesGenerator& generate) {
  auto notes = generate(job);
  {
    auto locked = handles.slot->lock();
    if (locked.ok() && (*locked)->has_value()) {
      SonvaleStore& store = **(*locked);
      const UpperUuid& id = job.meeting.id;
      if (const Meeting* found = stored_meeting(store, id)) {
        Meeting copy = *found;
        if (!notes.ok()) {
          // A failure leaves the earlier summary and title in place.
          copy.summary_error = notes.error();
        } else {
          copy.summary_error.reset();
          // The title is replaced only while it equals the one the job was made with, so a rename
          // during generation is kept.
          if (copy.title == job.meeting.title) {
            if (auto title = title_from_notes(*notes)) copy.title = std::move(*title);
          }
          copy.summary = *notes;
          add_task_owners_to_participants(copy);
        }
        store.upsert_meeting(std::move(copy));
      }
      // Runs even when the meeting has left the store, so the live phase does not stay in writing
      // notes.
      end_writing_phase(store, id);
      store.publish_hud();
    }
  }
  handles.revision->fetch_add(1);
}

void drain_summarize_job(const StoreHandles& handles, NotesGenerator generate) {
  std::optional<SummarizeJob> job;
  {
    auto locked = handles.slot->lock();
    if (!locked.ok() || !(*locked)->has_value()) return;
    // Emptying the slot under the lock means that a second drain finds no job and the notes are
    // not generated twice.
    job = std::exchange((**locked)->summarize_job, std::nullopt);
  }
  if (!job) return;
  // Copied now because the job is moved into the thread's closure, while the failure path below
  // still needs the id.
  const UpperUuid id = job->meeting.id;
  auto started =
      support::start_named_thread("studio.quenlit.sonvale.summarize",
                                  [job = std::move(*job), handles, generate = std::move(generate)] {
                                    run_notes_job(job, handles, generate);
                                  });
  if (started.ok()) {
    started->detach();
    return;
  }
  {
    auto locked = handles.slot->lock();
    if (locked.ok() && (*locked)->has_value()) {
      SonvaleStore& store = **(*locked);
      if (const Meeting* found = stored_meeting(store, id)) {
        Meeting copy = *found;
        copy.summary_error = "Could not start note generation: " + started.error();
        store.upsert_meeting(std::move(copy));
      }
      end_writing_phase(store, id);
      store.publish_hud();
    }
  }
  handles.revision->fetch_add(1);
}

}  // namespace sonvale
