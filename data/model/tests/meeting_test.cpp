/*
 * Checks the JSON form of meetings and transcript segments in both directions. Reading accepts an
 * object with keys in any order or an array with fields by position, and gives either a record or
 * an error with its place in the text. Writing uses one fixed key order, leaves out absent
 * optionals and fails on numbers JSON cannot hold. The helpers turn both directions into strings,
 * so most tests compare whole texts.
 */
#include "data/model/meeting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/model/transcript_segment.h"

namespace sonvale {
namespace {

constexpr const char* kId = "A1B2C3D4-0000-4000-8000-00000000000F";

// Returns "ok" for accepted text, so a missing refusal shows up as a mismatch.
std::string read_error(std::string_view text) {
  auto m = read_meeting(text);
  return m.ok() ? "ok" : m.error().to_string();
}

std::string round_trip(std::string_view text) {
  auto m = read_meeting(text);
  EXPECT_TRUE(m.ok()) << m.error().to_string();
  // EXPECT does not stop the function, so this return keeps a failed result from being
  // dereferenced.
  if (!m.ok()) return "";
  return write_meeting(*m).value();
}

TEST(Meeting, WritesKeysInFileOrderAndOnlyPresentOptionals) {
  const std::string full =
      R"({"id":"A1B2C3D4-0000-4000-8000-00000000000F","title":"Weekly \"sync\"","platform":"Zoom",)"
      R"("startedAt":600,"endedAt":600.25,"lines":[{"speaker":"me","start":3.0,"text":"héllo\n"},)"
      R"({"speaker":"others","start":4.5,"text":"hi","name":"Ann"}],"participants":[],)"
      R"("summary":"","summaryError":"x","kind":"note","starred":false,"folder":"Work"})";
  // The text must come back byte for byte. Empty but present values, such as the participants
  // list, the summary and a false star, are written, while absent ones are not. A line's start
  // keeps its fraction as 3.0, but the whole `startedAt` is written as 600.
  EXPECT_EQ(round_trip(full), full);
  // Keys in any order, nulls dropped, unknown keys skipped, lower-case id upper-cased.
  EXPECT_EQ(
      round_trip(R"( {"lines":[{"text":"t","start":3,"speaker":"me","name":null,"x":[{}]}],
      "kind":null,"participants":null,"extra":{"a":[1,[2,{"b":null}]]},"startedAt":"2026-03-14T09:30:00-07:00",
      "platform":"","title":"A","id":"a1b2c3d4-0000-4000-8000-00000000000f","starred":null} )"),
      std::string(R"({"id":")") + kId +
          R"(","title":"A","platform":"","startedAt":795198600,"lines":[{"speaker":"me","start":3.0,"text":"t"}]})");
}

TEST(Meeting, MissingIdTakesFallbackOrNewRandomId) {
  const char* text = R"({"title":"A","platform":"","startedAt":5})";
  auto a = read_meeting(text);
  // The same text is read twice to show that each read makes an id of its own.
  auto b = read_meeting(text);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->id, b->id);
  EXPECT_EQ(a->id.uuid.version(), 4);
  EXPECT_TRUE(a->lines.empty());
  EXPECT_FALSE(a->participants || a->summary || a->kind || a->ended_at);
  EXPECT_EQ(write_meeting(*a).value(),
            R"({"id":")" + a->id.as_upper_string() +
                R"(","title":"A","platform":"","startedAt":5,"lines":[]})");
  auto from_name = meeting_id_from_file_name(std::string(kId) + ".json");
  ASSERT_TRUE(from_name.has_value());
  // The text has no id, so the one taken from the file name is used.
  auto c = read_meeting(text, from_name);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->id.as_upper_string(), kId);
  // A name that is not a UUID gives no id instead of an error.
  EXPECT_FALSE(meeting_id_from_file_name("folders.json").has_value());
  EXPECT_EQ(meeting_file_name(*from_name), std::string(kId) + ".json");
}

TEST(Meeting, Refusals) {
  struct Case {
    const char* text;
    // Only the beginning of the message, since the errors for a bad UUID go on with a detail that
    // is not fixed here.
    const char* error;
  };
  // Missing fields are reported at the closing brace, as in column 15 of a 15-character object.
  // Null is refused for `lines` and `title`, though optional fields accept it. In the array form
  // the id is read first, so ["", "A"] fails on the empty id before its length matters.
  for (auto c : {
           Case{R"({"startedAt":1})", "missing field `title` at line 1 column 15"},
           Case{R"({"title":"A","startedAt":1})", "missing field `platform` at line 1 column 27"},
           Case{R"({"title":"A","platform":""})", "missing field `startedAt` at line 1 column 27"},
           Case{R"({"title":"A","title":"B"})", "duplicate field `title` at line 1 column 20"},
           Case{R"({"title":"A","platform":"","startedAt":1,"kind":"Note"})",
                "unknown variant `Note`, expected `meeting` or `note` at line 1 column 54"},
           Case{R"({"title":"A","platform":"","startedAt":1,"lines":[{"speaker":"them"}]})",
                "unknown variant `them`, expected `me` or `others` at line 1 column 67"},
           Case{R"({"title":"A","platform":"","startedAt":1,"lines":null})",
                "invalid type: null, expected a sequence at line 1 column 53"},
           Case{
               R"({"title":"A","platform":"","startedAt":1,"lines":[{"speaker":"me","text":"x"}]})",
               "missing field `start` at line 1 column 77"},
           Case{R"({"id":"not-a-uuid","title":"A","platform":"","startedAt":1})",
                "invalid UUID 'not-a-uuid': "},
           Case{R"({"title":null,"platform":"","startedAt":1})",
                "invalid type: null, expected a string at line 1 column 13"},
           Case{R"({"title":"A","platform":"","startedAt":1}{"title":"B"})",
                "trailing characters at line 1 column 42"},
           Case{R"(["", "A"])", "invalid UUID '': "},
           Case{R"(["A1B2C3D4-0000-4000-8000-00000000000F", "A", ""])",
                "invalid length 3, expected struct Meeting with 12 elements at line 1 column 49"},
           Case{R"({"title":"A","platform":"","startedAt":1,"lines":[["me",1]]})",
                "invalid length 2, expected struct Line with 4 elements at line 1 column 58"},
       }) {
    // Cuts the message to the length of the expected text; substr accepts a message that is
    // shorter.
    std::string got = read_error(c.text);
    EXPECT_EQ(got.substr(0, std::string(c.error).size()), c.error) << c.text << "\n got " << got;
  }
}

// The order is id, title, platform, start, end, lines, participants. Seven of the 12 elements are
// enough here, because the ones left off are optional; null stands for the absent end.
TEST(Meeting, PositionalForm) {
  auto m = read_meeting(std::string(R"([")") + kId +
                        R"(", "A", "Zoom", 600, null, [["others", 1, "hi", "Bo"]], ["Bo"]])");
  ASSERT_TRUE(m.ok()) << m.error().to_string();
  EXPECT_EQ(m->platform, "Zoom");
  ASSERT_EQ(m->lines.size(), 1u);
  EXPECT_EQ(m->lines[0].name, "Bo");
  EXPECT_EQ(m->participants, std::vector<std::string>{"Bo"});
}

TEST(Meeting, RefusesToWriteWhatCannotBeReadBack) {
  Meeting m;
  m.id = UpperUuid::new_random();
  m.started_at = CfDate{std::nan("")};
  EXPECT_FALSE(write_meeting(m).ok());
  // Makes the start valid again, so the second refusal can come only from the infinite line start.
  m.started_at = CfDate{1};
  m.lines.push_back(Line{Speaker::Me, std::numeric_limits<double>::infinity(), "x", {}});
  EXPECT_FALSE(write_meeting(m).ok());
}

TEST(TranscriptSegment, StrictRecord) {
  support::JsonWriter w;
  write_transcript_segment(w, TranscriptSegment{"hi", 1, 2.5});
  // The keys are written as start, end, text, although the struct takes the text first. Whole
  // numbers keep a fraction here, as in 1.0.
  EXPECT_EQ(w.text(), R"({"start":1.0,"end":2.5,"text":"hi"})");
  // With both times missing, `start` is the one reported. The array form needs all three elements.
  for (auto [text, error] : std::initializer_list<std::pair<const char*, const char*>>{
           {R"({"text":"x"})", "missing field `start` at line 1 column 12"},
           {R"({"start":1,"text":"x"})", "missing field `end` at line 1 column 22"},
           {R"([1,2])",
            "invalid length 2, expected struct TranscriptSegment with 3 elements at line 1 column "
            "5"}}) {
    support::JsonReader r(text);
    read_transcript_segment(r);
    ASSERT_TRUE(r.failed());
    EXPECT_EQ(r.error().to_string(), error);
  }
}

}  // namespace
}  // namespace sonvale
