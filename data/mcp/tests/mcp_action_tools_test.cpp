/*
 * Exercises the voice-command tools against a real temporary folder. Approved commands lie
 * directly in `Actions` and proposals in its `Proposed` subfolder, and the tests check both the
 * reply text and the files left behind.
 */
#include "data/mcp/mcp_action_tools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace sonvale {
namespace {

namespace fs = std::filesystem;

class ActionTools : public testing::Test {
 protected:
  // mkdtemp replaces the X's in place, so the pattern has to be a writable array. `Actions` itself
  // is not created, so each test begins without it.
  void SetUp() override {
    char pattern[] = "/tmp/action_tools.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = fs::path(pattern) / "Actions";
  }
  // Removes the temporary root, one level above `dir_`.
  void TearDown() override { fs::remove_all(dir_.parent_path()); }
  // An ofstream does not create missing folders, hence the first step. The stream is a temporary,
  // so the file is closed before the tool under test reads it.
  void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  static support::JsonValue json(const char* text) {
    return support::JsonValue::parse(text).value();
  }
  fs::path dir_;
};

// Missing folders count as empty ones, not as an error.
TEST_F(ActionTools, ListWithoutFoldersIsEmpty) {
  McpToolOutcome out = list_actions_tool(dir_);
  EXPECT_FALSE(out.is_error);
  EXPECT_EQ(out.text, R"({"actions":[],"invalid":[],"proposed":[]})");
}

// "search the web" belongs to the approved command Search and "open the web" to none, so the note
// names just the first phrase.
TEST_F(ActionTools, ProposeWritesAProposalAndNotesCollisions) {
  write(
      dir_ / "search.json",
      R"({"name":"Search","say":["search the web"],"steps":[{"open_url":"https://example.com"}]})");
  McpToolOutcome first = propose_action_tool(
      json(
          R"({"name":"Web","say":["search the web","open the web"],"steps":[{"open_app":"Safari"}]})"),
      dir_);
  EXPECT_FALSE(first.is_error) << first.text;
  EXPECT_EQ(first.text,
            "Proposed \"Web\". The user approves it in QL Sonvale \u203a Settings \u203a Voice "
            "Commands before it "
            "can run. Note: these phrases are already used at the same scope: \"search the web\" "
            "(Search).");
  // The same proposal again is a second file, and another proposal's phrase is no collision.
  McpToolOutcome second = propose_action_tool(
      json(R"({"name":"Web","say":["open the web"],"steps":[{"open_app":"Safari"}]})"), dir_);
  EXPECT_EQ(second.text.find("Note:"), std::string::npos);
  // Adds one for each .json file, so two proposals with the same name must not overwrite each
  // other.
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "Proposed"))
    files += e.path().extension() == ".json";
  EXPECT_EQ(files, 2u);
  // A file that cannot be parsed is listed under `invalid` with its name, and the good commands
  // are still returned.
  write(dir_ / "Proposed" / "broken.json", "{");
  McpToolOutcome list = list_actions_tool(dir_);
  EXPECT_NE(list.text.find(R"("invalid":["broken.json: )"), std::string::npos) << list.text;
  EXPECT_NE(list.text.find(R"("name":"Search")"), std::string::npos);
}

// Covers a missing name, empty lists and arguments that are not objects. `rfind` with position 0
// tests for a prefix.
TEST_F(ActionTools, RefusedProposalsWriteNothing) {
  for (const char* args : {"{}", R"({"name":"X","say":[],"steps":[]})", "[1,2]", "5"}) {
    McpToolOutcome out = propose_action_tool(json(args), dir_);
    EXPECT_TRUE(out.is_error) << args;
    EXPECT_EQ(out.text.rfind("Invalid action: ", 0), 0u) << out.text;
  }
  EXPECT_FALSE(fs::exists(dir_ / "Proposed"));
  // Only the first problem is reported.
  McpToolOutcome two = propose_action_tool(json(R"({"name":"X","say":[],"steps":[]})"), dir_);
  EXPECT_EQ(two.text, "Invalid action: `say` needs at least one phrase.");
}

}  // namespace
}  // namespace sonvale
