/*
 * Feeds JSON-RPC lines to the protocol core and compares the replies, mostly as exact text.
 * `FakeData` stands in for the notes library: it gives fixed answers and records each call, so a
 * test can also tell which requests reached the data and in what form. The last test checks the
 * real tool catalogue and needs no fake.
 */
#include "data/mcp/mcp_core.h"

#include <gtest/gtest.h>

#include "data/mcp/mcp_tools.h"

namespace sonvale {
namespace {

using support::JsonValue;

// Scripted data: a number of meetings, and recorded calls.
class FakeData : public McpData {
 public:
  // Set by a test before a request to choose how many resources there are to page through.
  size_t meetings = 3;
  // One entry per call, in order, with its arguments written out.
  std::vector<std::string> calls;

  // Meetings with odd numbers are notes, so ID1 is a note and ID0 a call.
  support::Result<std::vector<McpMeetingResource>, std::string> summaries() override {
    calls.push_back("summaries");
    std::vector<McpMeetingResource> out;
    for (size_t i = 0; i < meetings; ++i) {
      out.push_back(
          {"ID" + std::to_string(i), "Title " + std::to_string(i), "Mar 14", i % 2 == 1, "ready"});
    }
    return out;
  }
  // Fails for the URI with an empty id and succeeds for any other. The comparison is with the
  // whole URI because the core passes it on unchanged, without cutting out the id.
  support::Result<std::string, std::string> markdown(std::string_view reference) override {
    calls.push_back("markdown " + std::string(reference));
    if (reference == "sonvale://meeting/") return support::Err{std::string("`id` is required.")};
    return std::string("# Notes");
  }
  // Records "-" when there is no topic, which keeps a missing topic apart from an empty one.
  support::Result<std::string, std::string> brief(
      std::string_view person, const std::optional<std::string>& topic) override {
    calls.push_back("brief " + std::string(person) + "|" + topic.value_or("-"));
    return std::string("Brief text");
  }
  // Only search_notes succeeds, so both values of `isError` can be tested without a real tool.
  McpToolOutcome call_tool(std::string_view name, const JsonValue& arguments) override {
    calls.push_back("tool " + std::string(name) + " " + arguments.dump());
    return {"out", name != "search_notes"};
  }
};

std::string reply(std::string_view line, FakeData& data) {
  auto r = handle_line(line, data);
  return r ? write_reply(*r) : "<none>";
}

// All cases share one `FakeData`, so the list of calls checked after the loop covers the whole
// table.
TEST(McpCore, RequestsNotificationsAndErrors) {
  FakeData data;
  struct Case {
    const char* line;
    const char* reply;
  };
  // A request is answered when it has an `id`, even a null one; without it the line is a
  // notification. Methods under `notifications/` stay unanswered even with an id, and so do bare
  // scalars. In a batch just the requests are answered: the three-element one gives two replies,
  // and a batch of notifications alone gives none, not an empty array. An id is echoed as it came,
  // even when it is an array.
  for (
      auto c : std::initializer_list<Case>{
          {R"({"jsonrpc":"2.0","method":"ping"})", "<none>"},
          {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
          {R"({"id":"a","method":"notifications/initialized"})", "<none>"},
          {R"({"method":"notifications/cancelled"})", "<none>"},
          {"7", "<none>"},
          {R"("text")", "<none>"},
          {"true", "<none>"},
          {"[]",
           R"({"error":{"code":-32600,"message":"Invalid Request: empty batch"},"id":null,"jsonrpc":"2.0"})"},
          {R"({"id":7})",
           R"({"error":{"code":-32600,"message":"Invalid Request: missing method"},"id":7,"jsonrpc":"2.0"})"},
          {R"({"id":7,"method":5})",
           R"({"error":{"code":-32600,"message":"Invalid Request: missing method"},"id":7,"jsonrpc":"2.0"})"},
          {R"({"id":1,"method":"Ping"})",
           R"({"error":{"code":-32601,"message":"Method not found: Ping"},"id":1,"jsonrpc":"2.0"})"},
          {R"([{"id":1,"method":"ping"},{"method":"ping"},{"id":[2],"method":"ping"}])",
           R"([{"id":1,"jsonrpc":"2.0","result":{}},{"id":[2],"jsonrpc":"2.0","result":{}}])"},
          {R"([{"method":"ping"}])", "<none>"},
          {R"({"id":1,"method":"tools/call","params":[1]})",
           R"({"error":{"code":-32602,"message":"Missing tool `name`."},"id":1,"jsonrpc":"2.0"})"},
          {R"({"id":1,"method":"tools/call","params":{"name":"search_notes"}})",
           R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"out","type":"text"}],"isError":false}})"},
          {R"({"id":1,"method":"tools/call","params":{"name":"Nope","arguments":[3]}})",
           R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"out","type":"text"}],"isError":true}})"},
      }) {
    EXPECT_EQ(reply(c.line, data), c.reply) << c.line;
  }
  // Two of the three tool calls reach the data, as the one without a name is refused earlier.
  // Missing arguments arrive as `{}`, while `[3]` is passed on for the tool to judge.
  EXPECT_EQ(data.calls, (std::vector<std::string>{"tool search_notes {}", "tool Nope [3]"}));
  // The object takes columns 1 to 8 and the space column 9, so the stray x is at column 10. The id
  // is null although the line contains one, because a line that fails to parse has no usable id.
  // Only the start of the reply is compared.
  std::string parse = reply(R"({"id":1} x)", data);
  EXPECT_EQ(
      parse.rfind(
          R"({"error":{"code":-32700,"message":"Parse error: trailing characters at line 1 column 10"},"id":null)",
          0),
      0u)
      << parse;
}

// The two known revisions come back unchanged. An unknown one, a value that is not a string, and
// null params all get 2025-03-26 instead of an error.
TEST(McpCore, InitializeEchoesKnownRevisions) {
  FakeData data;
  for (auto [params, version] : std::initializer_list<std::pair<const char*, const char*>>{
           {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
           {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
           {R"({"protocolVersion":"1999-01-01"})", "2025-03-26"},
           {R"({"protocolVersion":5})", "2025-03-26"},
           {"null", "2025-03-26"}}) {
    auto r =
        handle_line(std::string(R"({"id":1,"method":"initialize","params":)") + params + "}", data);
    ASSERT_TRUE(r);
    const JsonValue* result = r->find("result");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*result->find("protocolVersion")->as_string(), version);
    // Pins the length of the instructions text, so any edit that changes its length must update
    // this number too.
    EXPECT_EQ(result->find("instructions")->as_string()->size(), 485u);
    EXPECT_EQ(result->find("serverInfo")->dump(),
              R"({"name":"sonvale","title":"QL Sonvale","version":"0.1.0"})");
  }
}

// A page holds 100 entries, and the cursor is the offset of the next page written as a string.
// With 250 meetings the pages start at 0, 100 and 200, and the last has 50 entries and no cursor.
TEST(McpCore, ResourcePages) {
  FakeData data;
  data.meetings = 250;
  // Returns the page's size, its first name, and the next cursor or "-". The cursor is inserted as
  // raw JSON, so a caller can pass a quoted string or a bare number.
  auto page = [&](const char* cursor) {
    std::string params = cursor ? std::string(R"({"cursor":)") + cursor + "}" : "{}";
    auto r = handle_line(R"({"id":1,"method":"resources/list","params":)" + params + "}", data);
    const JsonValue* result = r->find("result");
    const JsonValue* next = result->find("nextCursor");
    const auto& list = *result->find("resources")->as_array();
    return std::make_tuple(list.size(),
                           list.empty() ? std::string() : *list[0].find("name")->as_string(),
                           next ? *next->as_string() : std::string("-"));
  };
  EXPECT_EQ(page(nullptr),
            std::make_tuple(size_t{100}, std::string("Title 0"), std::string("100")));
  EXPECT_EQ(page(R"("200")"),
            std::make_tuple(size_t{50}, std::string("Title 200"), std::string("-")));
  // A leading plus sign is accepted and read as 100.
  EXPECT_EQ(page(R"("+100")"),
            std::make_tuple(size_t{100}, std::string("Title 100"), std::string("200")));
  // Cursors that cannot be used start again from the first page rather than failing: letters, a
  // negative number, a JSON number instead of a string, an empty string, and digits too large to
  // hold.
  for (const char* first :
       {R"("abc")", R"("-5")", "100", R"("")", R"("99999999999999999999999")"}) {
    EXPECT_EQ(std::get<1>(page(first)), "Title 0") << first;
  }
  // An offset past the end is still a valid cursor, so it gives an empty page and not the first
  // one.
  EXPECT_EQ(page(R"("1000")"), std::make_tuple(size_t{0}, std::string(), std::string("-")));
  // Exactly one full page: no cursor is offered, since the next page would be empty.
  data.meetings = 100;
  EXPECT_EQ(std::get<2>(page(nullptr)), "-");
  data.meetings = 2;
  // Leaves out params entirely. Entry 1 is odd and therefore a note, which shows in the middle
  // part of its description.
  auto r = handle_line(R"({"id":1,"method":"resources/list"})", data);
  EXPECT_EQ(write_reply(r->find("result")->find("resources")->as_array()->at(1)),
            "{\"description\":\"Mar 14 \u00b7 note \u00b7 ready\",\"mimeType\":\"text/markdown\","
            "\"name\":\"Title 1\",\"uri\":\"sonvale://meeting/ID1\"}");
}

// Resource URIs are matched with case, and the `meeting/` part must be exact. An empty id passes
// that check and is refused by the data, whose message becomes the error. Prompt arguments are
// trimmed first, so a person of blanks counts as missing.
TEST(McpCore, ResourceReadAndPrompts) {
  FakeData data;
  struct Case {
    const char* line;
    const char* reply;
  };
  for (
      auto c : std::initializer_list<Case>{
          {R"({"id":1,"method":"resources/read","params":{}})",
           R"({"error":{"code":-32602,"message":"`uri` is required."},"id":1,"jsonrpc":"2.0"})"},
          {R"({"id":1,"method":"resources/read","params":{"uri":"SONVALE://meeting/AB"}})",
           R"({"error":{"code":-32602,"message":"Unknown resource SONVALE://meeting/AB"},"id":1,"jsonrpc":"2.0"})"},
          {R"({"id":1,"method":"resources/read","params":{"uri":"sonvale://meetings/AB"}})",
           R"({"error":{"code":-32602,"message":"Unknown resource sonvale://meetings/AB"},"id":1,"jsonrpc":"2.0"})"},
          {R"({"id":1,"method":"resources/read","params":{"uri":"sonvale://meeting/"}})",
           R"({"error":{"code":-32602,"message":"`id` is required."},"id":1,"jsonrpc":"2.0"})"},
          {R"({"id":1,"method":"resources/read","params":{"uri":"sonvale://meeting/AB"}})",
           R"({"id":1,"jsonrpc":"2.0","result":{"contents":[{"mimeType":"text/markdown","text":"# Notes","uri":"sonvale://meeting/AB"}]}})"},
          {R"({"id":1,"method":"prompts/get","params":{"name":"other"}})",
           R"({"error":{"code":-32602,"message":"Unknown prompt other"},"id":1,"jsonrpc":"2.0"})"},
          {R"({"id":1,"method":"prompts/get","params":{}})",
           R"({"error":{"code":-32602,"message":"Unknown prompt "},"id":1,"jsonrpc":"2.0"})"},
          {R"({"id":1,"method":"prompts/get","params":{"name":"meeting_brief","arguments":{"person":"   "}}})",
           R"({"error":{"code":-32602,"message":"`person` is required."},"id":1,"jsonrpc":"2.0"})"},
          {R"({"id":1,"method":"prompts/get","params":{"name":"meeting_brief","arguments":{"person":"  Ann ","topic":" "}}})",
           R"({"id":1,"jsonrpc":"2.0","result":{"description":"Brief for a meeting with Ann","messages":[{"content":{"text":"Brief text","type":"text"},"role":"user"}]}})"},
      }) {
    EXPECT_EQ(reply(c.line, data), c.reply) << c.line;
  }
  // The person arrives without the surrounding blanks, and the topic of one blank arrives as no
  // topic at all.
  EXPECT_EQ(data.calls.back(), "brief Ann|-");
  EXPECT_EQ(
      reply(R"({"id":1,"method":"resources/templates/list"})", data),
      R"({"id":1,"jsonrpc":"2.0","result":{"resourceTemplates":[{"description":"A meeting's notes and full transcript, as markdown.","mimeType":"text/markdown","name":"Meeting","uriTemplate":"sonvale://meeting/{id}"}]}})");
}

TEST(McpTools, CatalogueShape) {
  JsonValue tools = all_tools_schema();
  const auto& list = *tools.as_array();
  // Stops the test on a wrong count, since the loop below indexes the list without checking.
  ASSERT_EQ(list.size(), 7u);
  const char* names[] = {"search_notes",      "list_meetings", "get_meeting",   "list_action_items",
                         "search_dictations", "list_actions",  "propose_action"};
  // Runs parallel to `names` for the first five tools. get_meeting has null entries because it
  // pages by `transcript_limit` and has no `limit`.
  const char* limits[][2] = {{"Default 10.", "50"},
                             {"Default 20.", "100"},
                             {nullptr, nullptr},
                             {"Default 50.", "200"},
                             {"Default 20.", "200"}};
  for (size_t i = 0; i < 7; ++i) {
    const JsonValue& t = list[i];
    EXPECT_EQ(*t.find("name")->as_string(), names[i]);
    const JsonValue* schema = t.find("inputSchema");
    ASSERT_TRUE(schema->find("required")->is_array()) << names[i];
    EXPECT_EQ(*schema->find("type")->as_string(), "object");
    bool read_only = *t.find("annotations")->find("readOnlyHint")->as_bool();
    // Only the last tool, propose_action, may write.
    EXPECT_EQ(read_only, i != 6);
    // The index test has to come first: `limits` has five rows while the loop runs to seven.
    if (i < 5 && limits[i][0]) {
      const JsonValue* limit = schema->find("properties")->find("limit");
      EXPECT_EQ(*limit->find("description")->as_string(), limits[i][0]);
      EXPECT_EQ(limit->find("maximum")->dump(), limits[i][1]);
    }
  }
  EXPECT_EQ(list[5].find("inputSchema")->dump(),
            R"({"properties":{},"required":[],"type":"object"})");
  EXPECT_EQ(list[6].find("inputSchema")->find("required")->dump(), R"(["name","say","steps"])");
}

}  // namespace
}  // namespace sonvale
