/*
 * Pins the JSON form of a voice action in both directions, the wording and position of its
 * refusals, and the order in which an action lists its own problems. The reading tests feed
 * literal text through the reader and compare the whole record or the message shown to the user;
 * one test writes records back as compact text. Apart from the blank case, the problem cases start
 * from one valid action, change part of it and compare the complete list. Columns count from 1, so
 * editing an input text usually moves the number expected beside it.
 */
#include "data/voice/voice_action.h"

#include <gtest/gtest.h>

#include <string>

#include "data/voice/action_library.h"

namespace sonvale {
namespace {

// A second copy of the sentence in voice_action.cpp, kept separate so that a change of wording
// there fails here instead of passing unnoticed.
constexpr const char* kShape =
    "A step has exactly one of: open_app, open_url, keystroke, menu, shortcut.";

// Folds success into "ok" so that accepted and refused texts can share one table of expected
// strings.
std::string read_error(std::string_view text) {
  auto action = read_voice_action(text);
  if (action.ok()) return "ok";
  return describe_action_json_error(action.error());
}

// The same record is read as an object and as a positional array. The object has its keys out of
// record order and carries the unknown keys "id" and "other", which must be skipped without
// affecting the result.
TEST(VoiceActionJson, ReadsEveryShapeOfTheRecord) {
  auto full = read_voice_action(R"({
    "id": "dropped", "steps": [{"open_url": "https://x.test/{q}"}, {"menu": ["File", "Export…"]},
      {"keystroke": "cmd+k"}, {"shortcut": "Make GIF"}, {"open_app": "Notes"}],
    "when": {"url": "*.test/*", "app": "com.x", "other": 1}, "learned": ["find {q}"],
    "say": ["search {q}"], "name": "Search"} )");
  ASSERT_TRUE(full.ok()) << full.error().to_string();
  VoiceAction expected;
  expected.name = "Search";
  expected.say = {"search {q}"};
  expected.learned = {"find {q}"};
  // The members are app, then url, although the object text above gives url first.
  expected.when = ActionScope{"com.x", "*.test/*"};
  expected.steps = {ActionStep::open_url("https://x.test/{q}"),
                    ActionStep::menu_path({"File", "Export…"}), ActionStep::keystroke("cmd+k"),
                    ActionStep::shortcut("Make GIF"), ActionStep::open_app("Notes")};
  EXPECT_EQ(*full, expected);

  // The positional form, values in record order.
  auto positional = read_voice_action(
      R"(["Search", ["search {q}"], ["find {q}"], {"app": "com.x", "url": "*.test/*"},
          [{"open_url": "https://x.test/{q}"}, {"menu": ["File", "Export…"]},
           {"keystroke": "cmd+k"}, {"shortcut": "Make GIF"}, {"open_app": "Notes"}]])");
  ASSERT_TRUE(positional.ok()) << positional.error().to_string();
  EXPECT_EQ(*positional, expected);
}

TEST(VoiceActionJson, WritesOnlyWhatIsPresent) {
  struct Case {
    const char* text;
    const char* written;  // compact, in record order
  };
  // What is absent and what is empty differ by field: a null "when" disappears while an empty one
  // is kept as {}, an empty "learned" is dropped, and "say" is written even when the input had
  // none.
  const Case cases[] = {
      // Without "say" but with phrases learned: "say" is written empty.
      {R"({"name":"n","learned":["a"],"steps":[]})",
       R"({"name":"n","say":[],"learned":["a"],"steps":[]})"},
      {R"({"name":"n","when":null,"steps":[]})", R"({"name":"n","say":[],"steps":[]})"},
      {R"({"name":"n","when":{},"steps":[]})", R"({"name":"n","say":[],"when":{},"steps":[]})"},
      {R"({"name":"n","when":{"app":null,"url":"u"},"learned":[],"steps":[{"menu":[]}]})",
       R"({"name":"n","say":[],"when":{"url":"u"},"steps":[{"menu":[]}]})"},
  };
  for (const Case& c : cases) {
    auto action = read_voice_action(c.text);
    ASSERT_TRUE(action.ok()) << c.text << ": " << action.error().to_string();
    EXPECT_EQ(voice_action_to_json(*action).dump(), c.written);
  }
}

// Only the first failure is reported: {"say":["x"]} lacks both required fields yet names just
// `name`. In the positional form the reported length is the index of the first missing required
// field, not the number of elements given, so ["a"] yields 4, the index of "steps".
TEST(VoiceActionJson, RefusesWithTheReaderMessages) {
  struct Case {
    std::string text;
    std::string message;  // as shown to the user
  };
  // The prefix {"name":"a","steps":[ fills 21 columns. In the first case the step therefore opens
  // at column 22, its two pairs end at 55 and the closing brace is 56, where the shape refusal is
  // placed. An unknown key is refused sooner: "run" ends at column 27 and its value is not read.
  const Case cases[] = {
      {R"({"name":"a","steps":[{"open_app":"Notes","shortcut":"x"}]})",
       std::string(kShape) + " at line 1 column 56"},
      {R"({"name":"a","steps":[{}]})", std::string(kShape) + " at line 1 column 23"},
      {R"({"name":"a","steps":[{"open_app":"A","open_app":"B"}]})",
       std::string(kShape) + " at line 1 column 52"},
      {R"({"name":"a","steps":[{"run":"x"}]})", std::string(kShape) + " at line 1 column 27"},
      {R"({"name":"a","steps":[{"menu":"File"}]})",
       "invalid type: string \"File\", expected a sequence at line 1 column 35"},
      {R"({"name":"a","steps":["x"]})",
       "invalid type: string \"x\", expected an object with exactly one of: open_app, open_url, "
       "keystroke, menu, shortcut at line 1 column 24"},
      {R"({"name":"a","steps":[{"open_app":"A"},]})", "trailing comma at line 1 column 39"},
      {R"({"say":["x"]})", "Missing `name`."},
      {"{\n  \"name\": \"a\"\n}", "Missing `steps`."},
      {R"({"name":"a","name":"b","steps":[]})", "duplicate field `name` at line 1 column 18"},
      {R"({"name":"a","when":{"app":"x","app":"y"},"steps":[]})",
       "duplicate field `app` at line 1 column 35"},
      {R"({"name":"a","when":5,"steps":[]})",
       "invalid type: integer `5`, expected struct ActionScope at line 1 column 20"},
      {R"({"name":"a","say":"x","steps":[]})",
       "invalid type: string \"x\", expected a sequence at line 1 column 21"},
      {R"({"name":1})", "invalid type: integer `1`, expected a string at line 1 column 9"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {R"({"name":"a","steps":[]} x)", "trailing characters at line 1 column 25"},
      {R"("x")", "invalid type: string \"x\", expected struct VoiceAction at line 1 column 3"},
      {R"(["a"])",
       "invalid length 4, expected struct VoiceAction with 5 elements at line 1 column 5"},
      {"[]", "invalid length 0, expected struct VoiceAction with 5 elements at line 1 column 2"},
      {R"({"name":"a","steps":[]})", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
  // Fails when this copy is reworded, even if the reader's sentence is changed to match.
  EXPECT_EQ(std::string(kShape).size(), 73u);
}

// Without the closing backtick the field name has no end, so the message passes through with its
// position. A line and column of zero print no position at all.
TEST(VoiceActionJson, DescribesOnlyAClosedMissingFieldMarker) {
  EXPECT_EQ(describe_action_json_error({"missing field `steps`", 9, 1}), "Missing `steps`.");
  EXPECT_EQ(describe_action_json_error({"missing field `steps", 2, 3}),
            "missing field `steps at line 2 column 3");
  EXPECT_EQ(describe_action_json_error({"expected value", 0, 0}), "expected value");
}

TEST(VoiceActionJson, ReadsParsedValuesWithoutPositions) {
  auto value = support::JsonValue::parse(R"({"name":"a","say":["x"],"steps":[{"open_app":"N"}]})");
  ASSERT_TRUE(value.ok());
  auto action = voice_action_from_json(*value);
  ASSERT_TRUE(action.ok());
  EXPECT_EQ(action->steps, std::vector<ActionStep>{ActionStep::open_app("N")});

  auto bad = voice_action_from_json(*support::JsonValue::parse(R"({"name":"a","steps":[{}]})"));
  ASSERT_FALSE(bad.ok());
  // The text form of this refusal carries a line and column; here the bare sentence must remain.
  EXPECT_EQ(bad.error().to_string(), kShape);
  auto missing = voice_action_from_json(*support::JsonValue::parse(R"({"steps":[]})"));
  EXPECT_EQ(describe_action_json_error(missing.error()), "Missing `name`.");
}

// A baseline with no problems: its phrase captures {query}, the one placeholder its step uses.
// Cases that replace the phrase must therefore also mind the step.
VoiceAction usable() {
  VoiceAction a;
  a.name = "Search";
  a.say = {"search for {query}"};
  a.steps = {ActionStep::open_url("https://x.test/?q={query}")};
  return a;
}

// The lists are compared whole, so an extra, missing or reordered problem fails the case.
TEST(VoiceActionProblems, ListsEveryProblemInOrder) {
  struct Case {
    const char* what;
    VoiceAction action;
    std::vector<std::string> problems;
  };
  std::vector<Case> cases;
  cases.push_back({"usable", usable(), {}});
  {
    VoiceAction a;
    a.name = "  ";
    cases.push_back({"empty",
                     a,
                     {"`name` is empty.", "`say` needs at least one phrase.",
                      "`steps` needs at least one step."}});
  }
  {
    VoiceAction a = usable();
    a.say = {"{query}"};  // rejected, yet it still defines the name
    cases.push_back({"placeholder only", a, {"Phrase \"{query}\" has no words to match."}});
  }
  {
    VoiceAction a = usable();
    a.say = {"go"};
    a.steps = {ActionStep::open_url("https://x.test/{q}/{q}")};
    // One message per occurrence, not per name: {q} stands twice in the address and is reported
    // twice.
    const std::string once = "{q} in https://x.test/{q}/{q} isn't captured by any phrase.";
    cases.push_back({"uncaptured twice", a, {once, once}});
  }
  {
    VoiceAction a = usable();
    a.say = {"go"};
    // {url} and {app} need no phrase to capture them, but the names are case-sensitive, so {URL}
    // is reported.
    a.steps = {ActionStep::open_url("{url}?from={app}&u={URL}")};
    cases.push_back(
        {"router names", a, {"{URL} in {url}?from={app}&u={URL} isn't captured by any phrase."}});
  }
  {
    VoiceAction a = usable();
    a.say = {};
    // A learned phrase both makes up for the empty "say" and captures {query} for the first step.
    // The empty app, menu and shortcut steps add no problem, and two empty conditions give a
    // single `when` message.
    a.learned = {"look up {query}", "?!", ""};
    a.steps = {ActionStep::open_url("https://x.test/{query}"), ActionStep::keystroke("cmd+"),
               ActionStep::open_app(""), ActionStep::menu_path({}), ActionStep::shortcut("")};
    a.when = ActionScope{"", ""};
    cases.push_back({"learned phrases and steps",
                     a,
                     {"Phrase \"?!\" has no words to match.", "Phrase \"\" has no words to match.",
                      "Keystroke \"cmd+\" isn't recognized.", "`when` has an empty value."}});
  }
  {
    VoiceAction a = usable();
    // A single space counts as a value here, unlike in `name`, where blanks alone count as empty.
    a.when = ActionScope{{}, " "};
    cases.push_back({"blank url is content", a, {}});
  }
  {
    VoiceAction a = usable();
    a.when = ActionScope{"", {}};
    cases.push_back({"empty app", a, {"`when` has an empty value."}});
  }
  for (const Case& c : cases) EXPECT_EQ(c.action.problems(), c.problems) << c.what;
}

}  // namespace
}  // namespace sonvale
