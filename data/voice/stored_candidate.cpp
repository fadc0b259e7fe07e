/*
 * Reads and writes the list of candidate lessons as a JSON array of objects, each with a lesson
 * and a date. Reading goes top down through one shared JsonReader, with a helper for each nested
 * object, and its error state is examined once at the end. Writing emits the same keys in a fixed
 * order.
 */
#include "data/voice/stored_candidate.h"

#include <array>

#include "support/json_reader.h"
#include "support/json_writer.h"
#include "support/try.h"

namespace sonvale {

namespace {

// The struct reader reports a field by its position here, so the order must agree with the
// branches and the missing() calls below.
constexpr std::array<std::string_view, 2> kCandidateFields = {"lesson", "date"};
constexpr std::array<std::string_view, 3> kLessonFields = {"phrase", "target", "action"};

Lesson read_lesson(support::JsonReader& r) {
  Lesson lesson;
  bool has_phrase = false, has_target = false, has_action = false;
  support::JsonStructReader s(r, "Lesson", kLessonFields);
  while (auto f = s.next()) {
    switch (*f) {
      case 0:
        lesson.phrase = r.read_string();
        has_phrase = true;
        break;
      case 1:
        lesson.target = r.read_string();
        has_target = true;
        break;
      case 2:
        lesson.action = read_voice_action_value(r);
        has_action = true;
        break;
    }
  }
  // Every field is required. The flags are needed because an empty string is a valid value and
  // can't stand for an absent one.
  if (!has_phrase) s.missing(0);
  if (!has_target) s.missing(1);
  if (!has_action) s.missing(2);
  s.end();
  return lesson;
}

StoredCandidate read_candidate(support::JsonReader& r) {
  StoredCandidate c;
  bool has_lesson = false, has_date = false;
  support::JsonStructReader s(r, "StoredCandidate", kCandidateFields);
  while (auto f = s.next()) {
    if (*f == 0) {
      c.lesson = read_lesson(r);
      has_lesson = true;
    } else {
      c.date = read_cf_date(r);
      has_date = true;
    }
  }
  if (!has_lesson) s.missing(0);
  if (!has_date) s.missing(1);
  s.end();
  return c;
}

}  // namespace

support::Result<std::vector<StoredCandidate>, support::JsonError> read_candidates(
    std::string_view bytes) {
  support::JsonReader r(bytes);
  std::vector<StoredCandidate> out;
  support::JsonArrayReader a(r);
  while (a.next()) out.push_back(read_candidate(r));
  a.end();
  r.finish();
  // Records read before an error are discarded, so the caller gets the whole list or none of it.
  if (r.failed()) return support::Err{r.error()};
  return out;
}

support::Result<std::string, std::string> write_candidates(
    const std::vector<StoredCandidate>& candidates) {
  support::JsonWriter w;
  w.begin_array();
  for (const StoredCandidate& c : candidates) {
    w.begin_object();
    w.key("lesson");
    w.begin_object();
    w.key("phrase");
    w.string(c.lesson.phrase);
    w.key("target");
    w.string(c.lesson.target);
    w.key("action");
    // Written into the same writer, so the action becomes a nested object and not a quoted string.
    voice_action_to_json(c.lesson.action).write(w);
    w.end_object();
    w.key("date");
    // A date that can't be written ends the call with its error, and the text so far is dropped.
    SUPPORT_TRY_STATUS(write_cf_date(w, c.date));
    w.end_object();
  }
  w.end_array();
  return std::move(w).take();
}

}  // namespace sonvale
