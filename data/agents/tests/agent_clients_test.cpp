// Summary models, plug-ins, the shortcut list, client installation and the
// connection checks, against fake agent programs in a temporary folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/agents/agent_plugins.h"
#include "data/agents/client_install.h"
#include "data/agents/program_lookup.h"
#include "data/agents/summary_models.h"
#include "data/agents/testing/fake_programs.h"
#include "platform/pasteboard.h"
#include "platform/testing/fake_workspace.h"

namespace sonvale {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
using testing::write_script;

using Models = std::vector<SummaryModel>;

// A folder of fake programs first on PATH, HOME beside it, and nothing of
// the machine's own agents.
class AgentClients : public ::testing::Test {
 protected:
  // Sets up the environment through the guards, so a test sees PATH and HOME inside dir_ and
  // neither CODEX_HOME nor TELSO_AGENT. A test that needs one of these set adds its own guard
  // later on.
  AgentClients()
      : path_("PATH", dir_ / "bin"),
        home_("HOME", dir_ / "home"),
        codex_home_("CODEX_HOME", std::nullopt),
        agent_("TELSO_AGENT", std::nullopt) {
    std::filesystem::create_directories(dir_ / "home");
    // Whatever the lookup remembers about claude is cleared before and after a test. Otherwise a
    // path inside one test's temporary folder could be used by the next, when that folder is gone.
    reset_claude_lookup();
  }
  ~AgentClients() override { reset_claude_lookup(); }

  // A program that logs its arguments (one line a run) and answers.
  void program(const std::string& name, const std::string& reply, int code = 0) {
    // The reply becomes the format string of the shell's printf, inside single quotes. So "\\n" in
    // a test reaches the script as \n and is printed as a line break, while a quote or percent
    // sign in a reply would spoil the script. The run is logged before the answer, so failing runs
    // are recorded too.
    write_script(dir_ / ("bin/" + name), "echo \"$*\" >> '" + log() + "'\nprintf '" + reply +
                                             "'\nexit " + std::to_string(code) + "\n");
  }
  std::string log() const { return dir_ / "log"; }
  // Splits the log at line breaks, oldest run first. Only text that ends in a line break is
  // counted, which echo guarantees. With no program started yet the result is empty, and the log
  // keeps growing when a program is replaced within a test.
  std::vector<std::string> runs() const {
    std::vector<std::string> lines;
    std::string text = read_file(log()), line;
    for (char c : text) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }

  // Must stay ahead of the guards. Members are built in declaration order and the guards' initial
  // values are paths inside this folder. Destruction runs the other way, so the guards end while
  // the folder still exists.
  TempDir dir_;
  ScopedEnv path_, home_, codex_home_, agent_;
};

// Runs the parser on text alone, with no program or file involved. An entry without a usable id is
// dropped and the rest are kept, and text that is not a model list gives an empty list.
TEST(SummaryModels, ModelListsOfEachProgram) {
  struct Case {
    const char* json;
    const char* program;
    Models models;
  };
  // Codex entries need the visibility "list", and the slug serves as the name when there is no
  // display name. Gemini entries take modelId or id. There the number 5 and "two words" are
  // dropped, the second "flash" does not rename the first, and a display name that is a number or
  // empty falls back to the id. A tab or a no-break space disqualifies an id just as a plain space
  // does.
  const std::vector<Case> cases = {
      {R"({"models":[{"slug":"gpt-5","display_name":"GPT-5","visibility":"list"},
                     {"slug":"hidden","display_name":"H","visibility":"hide"},
                     {"slug":"bare","visibility":"list"}]})",
       "codex",
       {{"gpt-5", "GPT-5"}, {"bare", "bare"}}},
      {R"([{"slug":"a","visibility":"list"}])", "codex", {{"a", "a"}}},
      {R"({"models":[{"modelId":"gemini-pro","displayName":"Gemini Pro"},{"id":"flash"},
                     {"id":5},{"modelId":"two words"},{"id":"flash","displayName":"again"},
                     {"id":"x","displayName":7},{"id":"e","displayName":""}]})",
       "gemini",
       {{"gemini-pro", "Gemini Pro"}, {"flash", "flash"}, {"x", "x"}, {"e", "e"}}},
      {R"({"models":{"id":"x"}})", "gemini", {}},
      {"not json", "gemini", {}},
      {R"([{"id":"tab\tid"},{"id":"nbsp\u00a0id"},{"id":"ok"}])", "gemini", {{"ok", "ok"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_model_list(c.json, c.program), c.models) << c.json;
}

TEST_F(AgentClients, SummaryModelRefreshes) {
  auto listed = [](const char* program) { return list_summary_models(program); };
  // A program name without a model listing gives an empty caption, unlike a known program that is
  // not installed, which gets a message.
  EXPECT_FALSE(listed("custom").available);
  EXPECT_EQ(listed("custom").caption, "");
  EXPECT_EQ(listed("ollama").caption, "CLI not found.");
  EXPECT_FALSE(listed("ollama").available);

  // Four rows follow the heading, counting the blank one. The first column is the name, the
  // carriage return and the blank row do no harm, and the repeated llama3:latest is dropped, which
  // leaves the "2 models" of the caption.
  program("ollama",
          "NAME            ID      SIZE\\nllama3:latest  abc  4 GB\\r\\n\\nqwen:7b "
          "x\\nllama3:latest y\\n");
  auto ollama = listed("ollama");
  EXPECT_TRUE(ollama.available);
  EXPECT_EQ(ollama.models, (Models{{"llama3:latest", "llama3:latest"}, {"qwen:7b", "qwen:7b"}}));
  EXPECT_EQ(ollama.caption, "2 models");
  EXPECT_EQ(runs().back(), "list");
  // Two kinds of empty result are told apart. A failing exit code asks the user to open Ollama,
  // while a successful run with only the heading asks for a model to be installed.
  program("ollama", "", 1);
  EXPECT_EQ(listed("ollama").caption, "Open Ollama and refresh.");
  program("ollama", "NAME ID SIZE\\n");
  EXPECT_EQ(listed("ollama").caption, "Install an Ollama model, then refresh.");

  // A failing Gemini still offers the "auto" entry, so the list is not empty, and the caption
  // explains how to get more.
  program("gemini", "", 3);
  auto gemini = listed("gemini");
  EXPECT_EQ(gemini.models, (Models{{"auto", "Auto"}}));
  EXPECT_EQ(gemini.caption, "Sign in to Gemini and refresh for more models.");
  EXPECT_EQ(runs().back(), "models list --output-format json");

  // The program prints nothing and still three models are counted, so the list for Claude does not
  // come from its output.
  program("claude", "");
  EXPECT_EQ(listed("claude").caption, "3 models");

  // The Codex cache: CODEX_HOME when set and not empty, else ~/.codex.
  program("codex", "");
  // The program is present but no cache file has been written yet, which has its own caption
  // instead of "CLI not found."
  EXPECT_EQ(listed("codex").caption, "Run Codex once, then refresh.");
  write_file(dir_ / "home/.codex/models_cache.json",
             R"({"models":[{"slug":"gpt-5","display_name":"GPT-5","visibility":"list"}]})");
  // An empty CODEX_HOME must act like an unset one. If it were taken as a folder, the file just
  // written under the home folder would not be found.
  ScopedEnv empty("CODEX_HOME", "");
  EXPECT_EQ(listed("codex").models, (Models{{"gpt-5", "GPT-5"}}));
  EXPECT_EQ(listed("codex").caption, "1 model");
  // Both cache files exist from here on. Getting o4 instead of gpt-5 shows that the folder in
  // CODEX_HOME wins over the one in the home folder.
  write_file(dir_ / "codex/models_cache.json", R"([{"slug":"o4","visibility":"list"}])");
  ScopedEnv set("CODEX_HOME", dir_ / "codex");
  EXPECT_EQ(listed("codex").models, (Models{{"o4", "o4"}}));
}

// Installing takes two commands in a fixed order, because the marketplace at the given folder has
// to be known before a plug-in can be installed from it. Removal takes one, and the folder plays
// no part in it. The two programs use different verbs: install and uninstall for Claude, add and
// remove for Codex.
TEST(AgentPlugins, CommandLines) {
  using Lines = std::vector<std::vector<std::string>>;
  EXPECT_EQ(plugin_commands(AgentKind::ClaudeCode, true, "/m"),
            (Lines{{"plugin", "marketplace", "add", "/m"},
                   {"plugin", "install", "sonvale@quenlit-sonvale"}}));
  EXPECT_EQ(plugin_commands(AgentKind::ClaudeCode, false, "/m"),
            (Lines{{"plugin", "uninstall", "sonvale@quenlit-sonvale", "--keep-data"}}));
  EXPECT_EQ(plugin_commands(AgentKind::Codex, true, "/m"),
            (Lines{{"plugin", "marketplace", "add", "/m"},
                   {"plugin", "add", "sonvale@quenlit-sonvale"}}));
  EXPECT_EQ(plugin_commands(AgentKind::Codex, false, "/m"),
            (Lines{{"plugin", "remove", "sonvale@quenlit-sonvale"}}));
  // No commands means that this client has no plug-in support. change_plugin answers the same kind
  // with "Unsupported plugin host."
  EXPECT_TRUE(plugin_commands(AgentKind::Cursor, true, "/m").empty());
}

// Walks through the preconditions of an installation in the order they are checked: the kind of
// client, its program, the catalog in the bundle, then the installed helper. Each step supplies
// what the last error asked for, so reordering the checks changes which message appears here.
TEST_F(AgentClients, PluginChanges) {
  const std::string bundle = dir_ / "QL Sonvale.app";
  const std::string helper = dir_ / "installed/sonvale-mcp";
  EXPECT_EQ(change_plugin(AgentKind::Cursor, true, bundle, helper).error(),
            "Unsupported plugin host.");
  EXPECT_EQ(change_plugin(AgentKind::ClaudeCode, true, bundle, helper).error(),
            "Update or install the agent CLI first.");
  // No reset of the lookup is needed here: the failed search just before does not keep the program
  // from being found now.
  program("claude", "");
  EXPECT_EQ(change_plugin(AgentKind::ClaudeCode, true, bundle, helper).error(),
            "This build is missing the Sonvale plugin catalog.");
  write_file(plugin_marketplace_folder(bundle) + "/plugins/sonvale/.mcp.json", "{}");
  EXPECT_EQ(change_plugin(AgentKind::ClaudeCode, true, bundle, helper).error(),
            "Move QL Sonvale to /Applications before installing the plugin.");
  // The file at the helper's installed path is what was lacking. Until it exists, the user is told
  // to move the app.
  write_file(helper, "", 0755);
  ASSERT_TRUE(change_plugin(AgentKind::ClaudeCode, true, bundle, helper).ok());
  // Exactly two runs also proves that the refused attempts above started nothing, although claude
  // was already in place for two of them.
  EXPECT_EQ(runs(),
            (std::vector<std::string>{"plugin marketplace add " + plugin_marketplace_folder(bundle),
                                      "plugin install sonvale@quenlit-sonvale"}));
  // A failing marketplace command stops before the install.
  program("codex", "taken", 2);
  EXPECT_EQ(change_plugin(AgentKind::Codex, true, bundle, helper).error(), "taken");
  // Two runs of claude and one of codex make three. A fourth would mean that the install went
  // ahead after the marketplace command had failed.
  EXPECT_EQ(runs().size(), 3u);
  program("codex", "");
  ASSERT_TRUE(change_plugin(AgentKind::Codex, false, bundle, helper).ok());
  EXPECT_EQ(runs().back(), "plugin remove sonvale@quenlit-sonvale");
  // Even a removal needs a home folder, so the same call that has just succeeded now fails.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(change_plugin(AgentKind::Codex, false, bundle, helper).error(),
            "Home folder unavailable.");
}

// Names are trimmed, blank lines are dropped, and the order is by character code. Capitals
// therefore come first: Beta, Zeta, alpha, where a sort that ignores case would begin with alpha.
TEST_F(AgentClients, TheShortcutList) {
  EXPECT_TRUE(list_system_shortcuts(dir_ / "bin/shortcuts").empty());
  EXPECT_TRUE(runs().empty()) << "nothing was started";
  program("shortcuts", "  Zeta\\n\\nalpha \\n  \\nBeta\\n");
  EXPECT_EQ(list_system_shortcuts(dir_ / "bin/shortcuts"),
            (std::vector<std::string>{"Beta", "Zeta", "alpha"}));
  // Output from a run that fails is thrown away, so "x" does not turn up as a shortcut.
  program("shortcuts", "x", 1);
  EXPECT_TRUE(list_system_shortcuts(dir_ / "bin/shortcuts").empty());
}

TEST(ClientInstall, InstallLinksCarryTheHelperPathUnchanged) {
  // The path holds a space and a letter of two bytes in UTF-8, the characters most easily damaged
  // in a link. The hex escape stops before the n, which is not a hex digit, so the literal needs
  // no break there.
  const std::string helper =
      "/Users/Ann Lee/Applications/QL S\xC3\xB6nvale.app/Contents/Helpers/mcp/sonvale-mcp";
  EXPECT_EQ(cursor_install_link(helper),
            "cursor://anysphere.cursor-deeplink/mcp/install?name=sonvale&config="
            "eyJjb21tYW5kIjoiL1VzZXJzL0FubiBMZWUvQXBwbGljYXRpb25zL1FMIFPDtm52YWxlLmFwcC9Db250ZW50cy"
            "9IZWxwZXJzL21jcC9zb252YWxlLW1jcCJ9");
  // The object is percent-encoded as a whole: a slash becomes %2F, a space %20 and the two-byte
  // letter %C3%B6. The name travels inside the object here, while the Cursor link passes it as a
  // separate parameter.
  EXPECT_EQ(vscode_install_link(helper),
            "vscode:mcp/install?%7B%22command%22%3A%22%2FUsers%2FAnn%20Lee%2FApplications%2FQL%"
            "20S%C3%B6nvale.app%2FContents%2FHelpers%2Fmcp%2Fsonvale-mcp%22%2C%22name%22%3A%"
            "22sonvale%22%7D");
}

TEST_F(AgentClients, InstallingIntoEachClient) {
  platform::FakeWorkspace workspace;
  platform::ScopedWorkspace scoped(workspace);
  const std::string bundle = dir_ / "QL Sonvale.app";
  // Claude Code is found at its own install place; a failing removal does
  // not stop the installation.
  write_script(dir_ / "home/.local/bin/claude",
               "echo \"$*\" >> '" + log() + "'\n[ \"$2\" = remove ] && exit 1\nexit 0\n");
  // With the last argument true, a removal runs ahead of the addition, so an old entry does not
  // get in the way. The script returns 1 for the removal and the addition still follows.
  ASSERT_TRUE(install_client(AgentKind::ClaudeCode, bundle, "/h/sonvale-mcp", true).ok());
  EXPECT_EQ(runs(), (std::vector<std::string>{"mcp remove --scope user sonvale",
                                              "mcp add --scope user sonvale -- /h/sonvale-mcp"}));
  EXPECT_EQ(install_client(AgentKind::Codex, bundle, "/h", false).error(), "Codex CLI not found.");
  program("codex", "");
  ASSERT_TRUE(install_client(AgentKind::Codex, bundle, "/h/sonvale-mcp", false).ok());
  EXPECT_EQ(runs().back(), "mcp add sonvale -- /h/sonvale-mcp");

  // The editors are set up by opening a link, so success means that the link was handed to the
  // workspace, not that the editor has accepted it.
  ASSERT_TRUE(install_client(AgentKind::Cursor, bundle, "/h", false).ok());
  ASSERT_TRUE(install_client(AgentKind::VsCode, bundle, "/h", false).ok());
  EXPECT_EQ(workspace.opened,
            (std::vector<std::string>{cursor_install_link("/h"), vscode_install_link("/h")}));

  // Claude Desktop needs a file from inside the bundle. Nothing is opened while it is absent, and
  // once it exists its own path is what gets opened.
  EXPECT_EQ(install_client(AgentKind::ClaudeDesktop, bundle, "/h", false).error(),
            "This copy of Sonvale is missing its Claude Desktop extension.");
  write_file(bundle + "/Contents/Resources/QL Sonvale.mcpb", "x");
  ASSERT_TRUE(install_client(AgentKind::ClaudeDesktop, bundle, "/h", false).ok());
  EXPECT_EQ(workspace.opened.back(), bundle + "/Contents/Resources/QL Sonvale.mcpb");

  // With TELSO_AGENT set, the call reports success but opens nothing. Comparing the counts shows
  // this, because the result alone looks the same as before.
  ScopedEnv automation("TELSO_AGENT", "1");
  const size_t before = workspace.opened.size();
  EXPECT_TRUE(install_client(AgentKind::Cursor, bundle, "/h", false).ok());
  EXPECT_EQ(workspace.opened.size(), before);
}

// The Claude Desktop extension is looked for beside the working folder only in
// a development build: an installed program never opens such a file.
TEST_F(AgentClients, TheWorkingFolderIsNoPlaceForTheExtension) {
  // The working folder belongs to the whole process. It is put back before the expectations, so a
  // failure cannot leave later tests in a folder that is about to be deleted.
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  write_file(dir_ / "bundle-resources/QL Sonvale.mcpb", "x");
  // No.app does not exist, so the file beside the working folder is the only one that could be
  // found.
  auto found = claude_desktop_extension(dir_ / "No.app");
  std::filesystem::current_path(here);
#ifdef SONVALE_DEVELOPMENT_BUILD
  EXPECT_EQ(found, "bundle-resources/QL Sonvale.mcpb");
#else
  EXPECT_EQ(found, std::nullopt);
#endif
}

TEST_F(AgentClients, TestingALocalClient) {
  const std::string helper = std::string(SONVALE_TEST_BIN_DIR) + "/sonvale-mcp";
  // A change to the request that alters its length stops the test here, before a helper is
  // started.
  ASSERT_EQ(kHelperToolsRequest.size(), 59u);
  // Claude Code's entry points at another helper: status 3.
  write_script(dir_ / "home/.local/bin/claude", "echo '/elsewhere/sonvale-mcp'\nexit 0\n");
  auto elsewhere = test_local_client(AgentKind::ClaudeCode, helper, helper);
  EXPECT_EQ(elsewhere.status, AgentStatus::ConnectedElsewhere);
  EXPECT_EQ(elsewhere.message,
            "Claude Code: Connected to another copy of Sonvale. Finish setup in the client, then "
            "test again.");
  // Pointing at the real helper, which answers the tools request.
  reset_claude_lookup();
  write_script(dir_ / "home/.local/bin/claude", "echo '" + helper + "'\nexit 0\n");
  // The real helper is about to run, so its data folder is moved into the temporary one.
  ScopedEnv data("SONVALE_DATA_DIR", dir_ / "data");
  auto ok = test_local_client(AgentKind::ClaudeCode, helper, helper);
  EXPECT_EQ(ok.status, AgentStatus::Connected);
  EXPECT_EQ(ok.message, "Claude Code is configured. Sonvale\u2019s helper responded.");
  EXPECT_EQ(ok.error, std::nullopt);
  // A helper that answers nothing.
  const std::string mute = dir_ / "bin/mute";
  // The client's entry names this same script, so the configuration check passes. The missing
  // reply is then the only thing left to report.
  write_script(mute, "cat > /dev/null\n");
  reset_claude_lookup();
  write_script(dir_ / "home/.local/bin/claude", "echo '" + mute + "'\nexit 0\n");
  auto silent = test_local_client(AgentKind::ClaudeCode, mute, mute);
  EXPECT_EQ(silent.error,
            "Sonvale\u2019s helper did not respond. Reinstall the app and reconnect.");
  // The missing home folder is reported ahead of the silent helper, which would still fail here.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(test_local_client(AgentKind::ClaudeCode, mute, mute).error, "Missing home directory.");
}

TEST_F(AgentClients, CloudClientsAndThePublicAddress) {
  platform::FakeWorkspace workspace;
  platform::ScopedWorkspace scoped(workspace);
  // The address is tidied before it is copied: outer spaces and the final slash go, and an ending
  // of /mcp is not doubled. An unknown client gets only the copy, and no page is opened.
  auto other = connect_cloud_client("other", " https://team.relay.test/mcp/ ");
  EXPECT_EQ(other.remote_client_state, "other");
  EXPECT_EQ(platform::system_pasteboard().string(), "https://team.relay.test/mcp");
  EXPECT_TRUE(workspace.opened.empty());
  // Claude without its program: copied for the user, and the page opened.
  auto manual = connect_cloud_client("claude", "https://team.relay.test");
  EXPECT_EQ(manual.remote_client_state, "manual");
  EXPECT_EQ(workspace.opened, (std::vector<std::string>{"https://claude.ai/customize/connectors"}));
  // Once the program is found, the address is registered by command instead of by hand. The bare
  // host gains /mcp on the way.
  program("claude", "");
  EXPECT_EQ(connect_cloud_client("claude", "https://team.relay.test").remote_client_state,
            "registered");
  EXPECT_EQ(runs().back(), "mcp add --web Sonvale https://team.relay.test/mcp");
  // The fake now refuses to open anything, with this fixed text. The check is that the refusal
  // reaches the caller unchanged; the page named in it says nothing about which one was asked for.
  workspace.open_refusal = "Couldn't open https://claude.ai/customize/connectors.";
  EXPECT_EQ(connect_cloud_client("chatgpt", "https://x.test").error,
            "Couldn't open https://claude.ai/customize/connectors.");

  struct Case {
    uint16_t status;
    const char* body;
    std::optional<std::string> message, error;
  };
  // Success needs both status 200 and a resource equal to the address plus /mcp. The right body
  // with 404 fails, and so do another host's resource and a body that is not an object. The error
  // repeats the status even when it is 200.
  const std::vector<Case> cases = {
      {200, R"({"resource":"https://x.test/mcp"})",
       "Sonvale is reachable through the cloud connection.", std::nullopt},
      {200, R"({"resource":"https://y.test/mcp"})", std::nullopt,
       "Could not verify the Sonvale endpoint (HTTP 200)."},
      {404, R"({"resource":"https://x.test/mcp"})", std::nullopt,
       "Could not verify the Sonvale endpoint (HTTP 404)."},
      {200, R"(["https://x.test/mcp"])", std::nullopt,
       "Could not verify the Sonvale endpoint (HTTP 200)."},
  };
  for (const Case& c : cases) {
    std::string asked;
    // The callback takes the place of the network and notes the address it was asked for. The
    // parsed body is used without a check, so the bodies in the table have to be valid JSON.
    auto outcome = check_public_address("https://x.test", [&](const std::string& url) {
      asked = url;
      return support::Result<std::pair<uint16_t, support::JsonValue>, std::string>(
          std::pair{c.status, *support::JsonValue::parse(c.body)});
    });
    // The metadata is requested at the root of the host, not below /mcp, although the resource it
    // must name does end in /mcp.
    EXPECT_EQ(asked, "https://x.test/.well-known/oauth-protected-resource");
    EXPECT_EQ(outcome.message, c.message) << c.body;
    EXPECT_EQ(outcome.error, c.error) << c.body;
  }
  // When there is no response at all, the transport's own message is passed on, without the
  // wording about the endpoint.
  auto unreachable = check_public_address("https://x.test", [](const std::string&) {
    return support::Result<std::pair<uint16_t, support::JsonValue>, std::string>(
        support::Err{std::string("connection refused")});
  });
  EXPECT_EQ(unreachable.error, "connection refused");
}

}  // namespace
}  // namespace sonvale
