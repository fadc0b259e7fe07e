/*
 * Checks how JSON arguments become a ToolArguments record and which sentence a refusal gives. JSON
 * text goes through read, which parses it and hands the value to read_tool_arguments; failure
 * turns the resulting error into the words of describe_json_error, so a table can compare whole
 * messages. Further tests fill the record by key name and by array position, and show which input
 * leaves a field absent. The last test changes one Meeting step by step, so each of its checks
 * depends on the assignments before it.
 */
#include "data/notes/tool_arguments.h"

#include <gtest/gtest.h>

#include "data/notes/notes_library.h"

namespace sonvale {
namespace {

// The text must be valid JSON: a parse failure is a mistake in the test and is stopped by expect,
// so an error in the returned Result comes from read_tool_arguments alone.
support::Result<ToolArguments, support::JsonError> read(std::string_view json) {
  auto value = support::JsonValue::parse(json);
  support::expect(value.ok(), "test JSON parses");
  return read_tool_arguments(*value);
}

// What the server reports inside "Invalid arguments: {}.".
std::string failure(std::string_view json) {
  auto a = read(json);
  // A marker that equals none of the expected refusals, so arguments accepted by mistake show up
  // as a mismatch and the absent error is not touched.
  if (a.ok()) return "(read)";
  EXPECT_FALSE(a.error().has_position()) << json;
  return NotesLibrary::describe_json_error(a.error());
}

// The integer cases sit on the edges of the number kinds. 9223372036854775808 is one past
// INT64_MAX but still an unsigned integer, so its value is refused; 18446744073709551616 no longer
// fits 64 bits, is read as floating point and is refused for its type. 10.0 and 1e1 are floating
// point too, although they are whole numbers. The 21 nulls are each acceptable as elements, which
// leaves the length as the reason to refuse.
TEST(ToolArguments, RefusalTexts) {
  struct Case {
    const char* arguments;
    const char* text;
  } cases[] = {
      {"null", "wrong type (invalid type: unit value, expected struct ToolArguments)"},
      {"\"x\"", "wrong type (invalid type: string \"x\", expected struct ToolArguments)"},
      {"5", "wrong type (invalid type: integer `5`, expected struct ToolArguments)"},
      {"true", "wrong type (invalid type: boolean `true`, expected struct ToolArguments)"},
      {R"({"query":5})", "wrong type (invalid type: integer `5`, expected a string)"},
      {R"({"id":[]})", "wrong type (invalid type: sequence, expected a string)"},
      {R"({"app":{}})", "wrong type (invalid type: map, expected a string)"},
      {R"({"starred":"yes"})", "wrong type (invalid type: string \"yes\", expected a boolean)"},
      {R"({"include_transcript":1})", "wrong type (invalid type: integer `1`, expected a boolean)"},
      {R"({"limit":"10"})", "wrong type (invalid type: string \"10\", expected i64)"},
      {R"({"limit":10.0})", "wrong type (invalid type: floating point `10.0`, expected i64)"},
      {R"({"offset":1e1})", "wrong type (invalid type: floating point `10.0`, expected i64)"},
      {R"({"transcript_limit":true})", "wrong type (invalid type: boolean `true`, expected i64)"},
      {R"({"limit":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"limit":18446744073709551616})",
       "wrong type (invalid type: floating point `1.8446744073709552e19`, expected i64)"},
      {R"({"transcript_offset":-9223372036854775809})",
       "wrong type (invalid type: floating point `-9.223372036854776e18`, expected i64)"},
      {R"({"mode":"Hybrid"})", "unknown variant `Hybrid`, expected `hybrid` or `lexical`"},
      {R"({"state":"closed"})", "unknown variant `closed`, expected one of `open`, `done`, `all`"},
      {R"({"status":"done"})",
       "unknown variant `done`, expected one of `recording`, `notes_pending`, `notes_failed`, "
       "`ready`"},
      {R"({"kind":"call"})", "unknown variant `call`, expected `meeting` or `note`"},
      {R"({"status":{"ready":null,"recording":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"status":{}})", "invalid value: map, expected map with a single key"},
      {R"({"status":{"gone":null}})",
       "unknown variant `gone`, expected one of `recording`, `notes_pending`, `notes_failed`, "
       "`ready`"},
      {R"({"mode":3})", "wrong type (invalid type: integer `3`, expected string or map)"},
      {R"({"state":[]})", "wrong type (invalid type: sequence, expected string or map)"},
      {"[1]", "wrong type (invalid type: integer `1`, expected a string)"},
      {"[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,"
       "null,null,null,null]",
       "invalid length 21, expected fewer elements in array"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.arguments), c.text) << c.arguments;
}

TEST(ToolArguments, ReadsEveryKeyByNameAndPosition) {
  auto a = read(R"({"query":" Budget ","id":"a1b2c3d4","kind":"note","status":"notes_failed",
    "participant":"Ann","platform":"Zoom","folder":"Work","starred":true,"after":"2026-01-01",
    "before":"2026-02-01","limit":-5,"offset":9223372036854775807,"mode":"lexical",
    "include_transcript":false,"transcript_offset":-1,"transcript_limit":3,"owner":"Me",
    "state":"all","meeting_id":"m","app":"Mail","Query":"ignored","extra":[1,2]})");
  // The checks below dereference the result, so the test has to end here when the read failed.
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->query, " Budget ");  // texts are kept as sent
  EXPECT_EQ(a->id, "a1b2c3d4");
  EXPECT_EQ(a->kind, MeetingKind::Note);
  EXPECT_EQ(a->status, MeetingStatus::NotesFailed);
  EXPECT_EQ(a->participant, "Ann");
  EXPECT_EQ(a->platform, "Zoom");
  EXPECT_EQ(a->folder, "Work");
  EXPECT_EQ(a->starred, true);
  EXPECT_EQ(a->after, "2026-01-01");
  EXPECT_EQ(a->before, "2026-02-01");
  // Negative numbers pass: reading checks that a number fits i64, not that it makes sense as a
  // limit or an offset.
  EXPECT_EQ(a->limit, -5);
  // The largest value accepted, one below the refused 9223372036854775808 in the table above.
  EXPECT_EQ(a->offset, INT64_MAX);
  EXPECT_EQ(a->mode, SearchMode::Lexical);
  EXPECT_EQ(a->include_transcript, false);
  EXPECT_EQ(a->transcript_offset, -1);
  EXPECT_EQ(a->transcript_limit, 3);
  EXPECT_EQ(a->owner, "Me");
  EXPECT_EQ(a->state, ActionItemState::All);
  EXPECT_EQ(a->meeting_id, "m");
  EXPECT_EQ(a->app, "Mail");

  // Position 0 is query, the null at position 1 leaves id absent, and position 2 is kind, here in
  // its object form. Comparing whole records also shows that no other field was set.
  auto positional = read(R"(["budget",null,{"meeting":null}])");
  ASSERT_TRUE(positional.ok());
  ToolArguments expected;
  expected.query = "budget";
  expected.kind = MeetingKind::Meeting;
  EXPECT_EQ(*positional, expected);

  // Nineteen nulls and one text make exactly 20 elements, the longest array accepted; the text has
  // index 19, which is app.
  std::string twenty = "[";
  for (int i = 0; i < 19; ++i) twenty += "null,";
  twenty += "\"Notes\"]";
  auto full = read(twenty);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->app, "Notes");
}

TEST(ToolArguments, NullAndUnknownKeysLeaveKeysAbsent) {
  // The null inside the status object belongs to the object form of an enumeration and selects
  // ready, while the null given directly to starred means absent. Key names are matched with case,
  // so "Query" does not fill query.
  auto a = read(R"({"starred":null,"status":{"ready":null},"Query":"x"})");
  ASSERT_TRUE(a.ok());
  EXPECT_FALSE(a->starred);
  EXPECT_FALSE(a->query);
  EXPECT_EQ(a->status, MeetingStatus::Ready);
  EXPECT_EQ(*read("{}"), ToolArguments{});
  EXPECT_EQ(*read("[]"), ToolArguments{});
}

TEST(MeetingStatus, PresenceDecides) {
  Meeting m;
  m.summary = "notes";
  m.summary_error = "failed";
  // A summary and an error are both present, yet without an end time neither is considered.
  EXPECT_EQ(meeting_status(m), MeetingStatus::Recording);
  m.ended_at = CfDate{10};
  // With the end set, the error outranks the summary that is still there.
  EXPECT_EQ(meeting_status(m), MeetingStatus::NotesFailed);
  m.summary_error = "";
  // An empty error text is still an error, because the optional holds a value.
  EXPECT_EQ(meeting_status(m), MeetingStatus::NotesFailed);
  m.summary_error.reset();
  m.summary = "";
  // Likewise an empty summary counts as notes; only the reset below takes them away.
  EXPECT_EQ(meeting_status(m), MeetingStatus::Ready);
  m.summary.reset();
  EXPECT_EQ(meeting_status(m), MeetingStatus::NotesPending);
  EXPECT_EQ(meeting_status_name(MeetingStatus::NotesPending), "notes_pending");
}

}  // namespace
}  // namespace sonvale
