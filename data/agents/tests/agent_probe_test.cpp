/*
 * Checks how the state of a client is worked out, from matching text in a configuration up to
 * probing the five kinds together. The classifier tests need only strings and a few files. The
 * probe tests put shell scripts in a temporary home, give them prepared answers, then compare both
 * the resulting status and the recorded calls. Claude Code and Codex are asked through their
 * programs, while the editors and Claude Desktop are judged by a registered application plus a
 * file. The lookup of claude keeps state between calls, so it is reset before a test and after a
 * probe that found nothing.
 */
#include "data/agents/agent_probe.h"

#include <gtest/gtest.h>

#include "data/agents/program_lookup.h"
#include "data/agents/testing/fake_programs.h"
#include "platform/testing/fake_workspace.h"

namespace sonvale {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
using testing::write_script;

// The helper's full path in the text means connected, also when its slashes are escaped as JSON
// allows. Any other mention of sonvale-mcp means another copy, and no mention means not connected.
// The text need not be valid JSON for this.
TEST(ClassifyClientConfig, NamesOfTheHelper) {
  const std::string helper = "/Applications/QL Sonvale.app/Contents/Helpers/mcp/sonvale-mcp";
  struct Case {
    std::string text;
    AgentStatus status;
  };
  const Case cases[] = {
      {"{\"command\": \"" + helper + "\"}", AgentStatus::Connected},
      {R"({"command":"\/Applications\/QL Sonvale.app\/Contents\/Helpers\/mcp\/sonvale-mcp"})",
       AgentStatus::Connected},
      {R"({"command":"/Users/ana/Old/QL Sonvale.app/Contents/MacOS/sonvale-mcp"})",
       AgentStatus::ConnectedElsewhere},
      // The bundle's other helper place, which does not exist here.
      {R"({"command":"/Applications/QL Sonvale.app/Contents/MacOS/sonvale-mcp"})",
       AgentStatus::ConnectedElsewhere},
      {R"({"mcpServers":{"other":{"command":"npx"}}})", AgentStatus::NotConnected},
      {"", AgentStatus::NotConnected},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_client_config(c.text, helper), c.status) << c.text;
  // The given helper's path is absent from the text, yet the plain program name is enough to
  // report another copy.
  EXPECT_EQ(classify_client_config("x sonvale-mcp", "/sonvale-mcp-not-named"),
            AgentStatus::ConnectedElsewhere);
  EXPECT_EQ(classify_client_config("nothing", "/a/sonvale-mcp"), AgentStatus::NotConnected);
}

TEST(ClassifyClientConfig, OtherHelperPlaceCountsWhenItIsTheSameFile) {
  TempDir bundle;
  std::string macos = bundle / "QL Sonvale.app/Contents/MacOS/sonvale-mcp";
  std::string helper = bundle / "QL Sonvale.app/Contents/Helpers/mcp/sonvale-mcp";
  write_script(macos, "exit 0\n");
  std::filesystem::create_directories(std::filesystem::path(helper).parent_path());
  // The helper is a link to the file in the other place, so both paths lead to one file and the
  // configuration counts as this copy.
  std::filesystem::create_symlink(macos, helper);
  std::string text = "{\"command\":\"" + macos + "\"}";
  EXPECT_EQ(classify_client_config(text, helper), AgentStatus::Connected);

  // The link gives way to a separate script with the same content. The result changes to another
  // copy, so it is the identity of the file that matters and not what it contains.
  std::filesystem::remove(helper);
  write_script(helper, "exit 0\n");
  EXPECT_EQ(classify_client_config(text, helper), AgentStatus::ConnectedElsewhere);
}

// A temporary home with fake `claude` and `codex` programs in their
// well-known places. Each records its calls and answers from files:
// <rec>/<first argument> holds the answer, <rec>/<first argument>_code the
// exit code.
class ProbeTest : public ::testing::Test {
 protected:
  // Has to come first, because the paths and guards below are initialised from it.
  TempDir root;
  std::string home = root / "home";
  std::string helper = root / "QL Sonvale.app/Contents/Helpers/mcp/sonvale-mcp";
  ScopedEnv home_env{"HOME", home};
  // Keeps the system tools available, since the scripts call cat, while claude and codex are
  // reached only through the temporary home.
  ScopedEnv path_env{"PATH", "/usr/bin:/bin"};
  ScopedEnv agent_env{"TELSO_AGENT", std::nullopt};
  platform::FakeWorkspace workspace;
  // Filled in SetUp and declared after the workspace it refers to, so it is released before that
  // workspace is destroyed.
  std::optional<platform::ScopedWorkspace> scope;

  void SetUp() override {
    reset_claude_lookup();
    std::filesystem::create_directories(home);
    scope.emplace(workspace);
  }

  std::string rec(const std::string& name) { return root / ("rec/" + name); }

  // The script notes its arguments and working folder, prints the prepared answer if there is one,
  // and exits with the prepared code or 0. A command without an answer thus succeeds with no
  // output. The record folder is made first, because the script appends to a file in it.
  void install(const std::string& name) {
    std::string r = rec(name);
    std::filesystem::create_directories(r);
    write_script(home + "/.local/bin/" + name,
                 "r='" + r +
                     "'\n"
                     "echo \"$* | $(pwd)\" >> \"$r/calls\"\n"
                     "[ -f \"$r/$1\" ] && cat \"$r/$1\"\n"
                     "exit $(cat \"$r/$1_code\" 2>/dev/null || echo 0)\n");
  }
  // Answers are chosen by the first argument alone, so "mcp get" and any other mcp command would
  // share one. The code is written each time, which clears a failure left by an earlier answer.
  void answer(const std::string& name, const std::string& command, const std::string& text,
              int code = 0) {
    write_file(rec(name) + "/" + command, text);
    write_file(rec(name) + "/" + command + "_code", std::to_string(code));
  }
  std::string calls(const std::string& name) { return read_file(rec(name) + "/calls"); }
};

TEST_F(ProbeTest, ClaudeCodeAsksForItsServerEntry) {
  EXPECT_EQ(probe_agent(AgentKind::ClaudeCode, helper, home), AgentStatus::Missing);

  // The probe above has already searched for claude in vain. The reset makes the next one search
  // again.
  reset_claude_lookup();
  install("claude");
  // An empty plug-in list makes the probe go on to the server entry. With the plug-in listed it
  // would stop there.
  answer("claude", "plugin", "[]");
  answer("claude", "mcp", "sonvale:\n  Command: " + helper + "\n");
  EXPECT_EQ(probe_agent(AgentKind::ClaudeCode, helper, home), AgentStatus::Connected);
  // Fixes the order, plug-ins before the server entry, and that both commands run in the home
  // folder.
  EXPECT_EQ(calls("claude"), "plugin list --json | " + home + "\nmcp get sonvale | " + home + "\n");

  answer("claude", "mcp", "Command: /elsewhere/sonvale-mcp\n");
  EXPECT_EQ(probe_agent(AgentKind::ClaudeCode, helper, home), AgentStatus::ConnectedElsewhere);
  // The text contains the helper's path, but the exit code is 1. A failed command must not count
  // as connected because of what it printed.
  answer("claude", "mcp", "No MCP server found with name: sonvale " + helper, 1);
  EXPECT_EQ(probe_agent(AgentKind::ClaudeCode, helper, home), AgentStatus::NotConnected);
}

TEST_F(ProbeTest, CodexIsFoundOnTheSearchPath) {
  EXPECT_EQ(probe_agent(AgentKind::Codex, helper, home), AgentStatus::Missing);
  install("codex");
  // A plug-in list that cannot be read is treated like one without the plug-in, so the server
  // entry still decides.
  answer("codex", "plugin", "not json", 0);
  answer("codex", "mcp", "command: " + helper);
  EXPECT_EQ(probe_agent(AgentKind::Codex, helper, home), AgentStatus::Connected);
  EXPECT_EQ(calls("codex"), "plugin list --json --marketplace quenlit-sonvale | " + home +
                                "\nmcp get sonvale | " + home + "\n");
}

TEST_F(ProbeTest, EditorsAreReadFromTheirFiles) {
  struct Case {
    AgentKind kind;
    const char* scheme;
    const char* file;
  };
  for (const Case& c :
       {Case{AgentKind::Cursor, "cursor", ".cursor/mcp.json"},
        Case{AgentKind::VsCode, "vscode", "Library/Application Support/Code/User/mcp.json"}}) {
    std::string file = home + "/" + c.file;
    write_file(file, "{\"servers\":{\"sonvale\":{\"command\":\"" + helper + "\"}}}");
    // The file already names the helper, but no application handles the editor's scheme yet. A
    // configuration left behind by a removed editor is therefore reported as missing.
    EXPECT_EQ(probe_agent(c.kind, helper, home), AgentStatus::Missing) << c.file;
    workspace.schemes.insert(c.scheme);
    EXPECT_EQ(probe_agent(c.kind, helper, home), AgentStatus::Connected) << c.file;
    write_file(file, "{\"command\":\"/other/sonvale-mcp\"}");
    EXPECT_EQ(probe_agent(c.kind, helper, home), AgentStatus::ConnectedElsewhere) << c.file;
    // The bytes FF and FE cannot occur in UTF-8. Such a file is rejected as a whole, although the
    // helper's path stands in it.
    write_file(file, "\xFF\xFE not text " + helper);
    EXPECT_EQ(probe_agent(c.kind, helper, home), AgentStatus::NotConnected) << c.file;
    // With the editor present, having no file means not connected, not missing.
    std::filesystem::remove(file);
    EXPECT_EQ(probe_agent(c.kind, helper, home), AgentStatus::NotConnected) << c.file;
  }
}

TEST_F(ProbeTest, InstalledPluginNeedsNoServerEntry) {
  install("claude");
  answer("claude", "plugin", R"([{"id":"sonvale@quenlit-sonvale","scope":"user"}])");
  EXPECT_EQ(probe_agent(AgentKind::ClaudeCode, helper, home), AgentStatus::Plugin);
  // Only the listing was run. Once the plug-in is found, the server entry is not asked for.
  EXPECT_EQ(calls("claude"), "plugin list --json | " + home + "\n");

  install("codex");
  answer("codex", "plugin", R"({"installed":[{"pluginId":"sonvale@quenlit-sonvale"}]})");
  EXPECT_EQ(probe_agent(AgentKind::Codex, helper, home), AgentStatus::Plugin);

  // A listing that fails counts as no plug-in.
  answer("codex", "plugin", R"({"installed":[{"pluginId":"sonvale@quenlit-sonvale"}]})", 1);
  // The program itself is there, so two failed commands give not connected and not missing.
  answer("codex", "mcp", "", 1);
  EXPECT_EQ(probe_agent(AgentKind::Codex, helper, home), AgentStatus::NotConnected);
}

TEST_F(ProbeTest, ClaudeDesktopListsItsExtensions) {
  std::string file = home + "/Library/Application Support/Claude/extensions-installations.json";
  write_file(file, R"({"extensions":{"local.dxt.quenlit.sonvale":{}}})");
  // The extension is already listed, but the workspace does not know the application, and that is
  // checked first.
  EXPECT_EQ(probe_agent(AgentKind::ClaudeDesktop, helper, home), AgentStatus::Missing);
  workspace.applications[std::string(kClaudeDesktopBundleId)] = "/Applications/Claude.app";
  EXPECT_EQ(probe_agent(AgentKind::ClaudeDesktop, helper, home), AgentStatus::Connected);
  write_file(file, R"({"extensions":{"other":{}}})");
  EXPECT_EQ(probe_agent(AgentKind::ClaudeDesktop, helper, home), AgentStatus::NotConnected);
  // An unreadable list ends up the same as one without the extension or no list at all: not
  // connected, with no error raised.
  write_file(file, "{not json");
  EXPECT_EQ(probe_agent(AgentKind::ClaudeDesktop, helper, home), AgentStatus::NotConnected);
  std::filesystem::remove(file);
  EXPECT_EQ(probe_agent(AgentKind::ClaudeDesktop, helper, home), AgentStatus::NotConnected);
}

// Both programs are installed and both editor schemes registered, so real probing would leave
// traces or other states. Instead each kind is reported as not connected, and the missing call
// files prove that no program was started. TELSO_AGENT is set but empty here.
TEST_F(ProbeTest, AutomationModeRunsNothing) {
  install("claude");
  install("codex");
  workspace.schemes = {"cursor", "vscode"};
  ScopedEnv automation("TELSO_AGENT", "");
  ScopedEnv integration("SONVALE_INTEGRATION", "1");
  auto results = probe_all_agents(helper);
  ASSERT_EQ(results.size(), 5u);
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].first, kAgentKinds[i]);
    EXPECT_EQ(results[i].second, AgentStatus::NotConnected);
  }
  EXPECT_FALSE(std::filesystem::exists(rec("claude") + "/calls"));
  EXPECT_FALSE(std::filesystem::exists(rec("codex") + "/calls"));
}

TEST_F(ProbeTest, AllClientsInKindOrder) {
  install("codex");
  // Codex has no answer for its plug-in listing, which therefore succeeds with no output. The
  // refused mcp command then makes it not connected.
  answer("codex", "mcp", "", 1);
  workspace.schemes = {"cursor"};
  // The file holds just the path, without any JSON around it, and this is enough for connected.
  write_file(home + "/.cursor/mcp.json", helper);
  auto results = probe_all_agents(helper);
  ASSERT_EQ(results.size(), 5u);
  // Results are matched by position, so this list follows kAgentKinds: Codex is second and Cursor
  // third, and the other three are missing.
  const AgentStatus expected[] = {AgentStatus::Missing, AgentStatus::NotConnected,
                                  AgentStatus::Connected, AgentStatus::Missing,
                                  AgentStatus::Missing};
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].first, kAgentKinds[i]);
    EXPECT_EQ(results[i].second, expected[i]) << agent_kind_id(kAgentKinds[i]);
  }
}

TEST_F(ProbeTest, AgentCommandsReportFailures) {
  install("codex");
  std::string program = home + "/.local/bin/codex";
  answer("codex", "ok", "listing\n");
  // On success the output is returned as printed, including its final line break.
  auto ok = run_agent_command(program, {"ok"}, home);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "listing\n");

  // The error text is the program's output, cut to 400 characters: 500 go in and 400 come back.
  // This keeps a talkative failure short enough to show.
  answer("codex", "bad", std::string(500, 'x') + "\n", 3);
  auto bad = run_agent_command(program, {"bad"}, home);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), std::string(400, 'x'));

  // A program that cannot be started gives the system's own message, as there is no output to
  // quote.
  auto missing = run_agent_command(root / "none", {}, home);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

// The ids are fixed identifiers in camel case and the labels are text for the user, so the two are
// checked apart. A label may be reworded without touching an id.
TEST(AgentKinds, IdsAndLabels) {
  EXPECT_EQ(agent_kind_id(AgentKind::VsCode), "vsCode");
  EXPECT_EQ(agent_display_name(AgentKind::ClaudeDesktop), "Claude Desktop");
  EXPECT_EQ(agent_status_id(AgentStatus::ConnectedElsewhere), "connectedElsewhere");
  EXPECT_EQ(agent_status_label(AgentStatus::Updating), "Updating plugin\u2026");
  EXPECT_EQ(agent_status_label(AgentStatus::Missing), "Not installed on this Mac");
}

}  // namespace
}  // namespace sonvale
