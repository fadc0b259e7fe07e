/*
 * Feeds literal JSON to the readers of agent output and compares what they extract, without
 * starting a program. The reply reader is strict and rejects a whole text over one bad field,
 * while the plug-in readers skip what they do not recognise and answer no. The extension reader
 * has a third answer for text that is not JSON.
 */
#include "data/agents/agent_replies.h"

#include <gtest/gtest.h>

namespace sonvale {
namespace {

TEST(ClaudeReply, ReadsResultAndErrorFlag) {
  struct Case {
    std::string text;
    bool readable;
    std::optional<std::string> result;
    bool is_error;
  };
  // A null result and a missing one are both read as no result, and unknown fields are ignored. A
  // repeated key, text after the object or a field of the wrong type makes the reply unreadable.
  const Case cases[] = {
      {R"({"type":"result","result":" # N ","is_error":false,"cost":1.5})", true, " # N ", false},
      {" \n{\"result\":\"x\"}\n ", true, "x", false},
      {R"({"result":null,"is_error":true})", true, std::nullopt, true},
      {R"({"is_error":false})", true, std::nullopt, false},
      {R"({})", true, std::nullopt, false},
      {R"({"result":"a","result":"b"})", false, std::nullopt, false},
      {R"({"result":"a"} trailing)", false, std::nullopt, false},
      {R"({"result":42})", false, std::nullopt, false},
      {R"({"result":"a","is_error":"no"})", false, std::nullopt, false},
      {R"("just text")", false, std::nullopt, false},
      {"", false, std::nullopt, false},
      {"Error: not logged in", false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto reply = read_claude_reply(c.text);
    ASSERT_EQ(reply.has_value(), c.readable) << c.text;
    // An unreadable reply has no fields to compare, so the last two columns of such a case are not
    // used.
    if (!reply) continue;
    EXPECT_EQ(reply->result, c.result) << c.text;
    EXPECT_EQ(reply->is_error, c.is_error) << c.text;
  }
}

TEST(PluginLists, OnlyThisPluginCounts) {
  struct Case {
    std::string text;
    bool claude;
    bool codex;
  };
  // Claude gives a plain array, where the entry needs this id and the scope "user"; a stray string
  // beside it is skipped. Codex gives an object, where only an array under "installed" counts.
  const Case cases[] = {
      {R"([{"id":"sonvale@quenlit-sonvale","scope":"user"}])", true, false},
      {R"([{"id":"sonvale@quenlit-sonvale","scope":"project"}])", false, false},
      {R"([{"id":"other@x","scope":"user"},"text",{"id":"sonvale@quenlit-sonvale","scope":"user"}])",
       true, false},
      {R"({"installed":[{"pluginId":"sonvale@quenlit-sonvale"}]})", false, true},
      {R"({"installed":[{"pluginId":"other"}],"x":[{"pluginId":"sonvale@quenlit-sonvale"}]})",
       false, false},
      {R"({"installed":{"pluginId":"sonvale@quenlit-sonvale"}})", false, false},
      {R"({"installed":null})", false, false},
      {R"([{"pluginId":"sonvale@quenlit-sonvale"}])", false, false},
      {"not json", false, false},
  };
  // Both readers get each text, which shows that neither accepts the other's format.
  for (const auto& c : cases) {
    EXPECT_EQ(claude_lists_plugin(c.text), c.claude) << c.text;
    EXPECT_EQ(codex_lists_plugin(c.text), c.codex) << c.text;
  }
}

TEST(DesktopExtensions, SonvaleKeyOrSuffix) {
  struct Case {
    std::string text;
    std::optional<bool> listed;
  };
  // A key counts when it is "sonvale" or ends in ".sonvale", so "notsonvale" fails for want of the
  // dot. Valid JSON of another shape is false, and broken JSON is no answer at all.
  const Case cases[] = {
      {R"({"extensions":{"sonvale":{}}})", true},
      {R"({"extensions":{"local.dxt.quenlit.sonvale":{}}})", true},
      {R"({"extensions":{"notsonvale":{}}})", false},
      {R"({"extensions":{"sonvale.other":{}}})", false},
      {R"({"extensions":["sonvale"]})", false},
      {R"({"other":{"sonvale":{}}})", false},
      {R"([])", false},
      {"{broken", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_lists_extension(c.text), c.listed) << c.text;
}

}  // namespace
}  // namespace sonvale
