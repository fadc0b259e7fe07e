/*
 * Checks how the desktop is asked about applications and told to open things. Lookups read
 * .desktop files in the folders named by the XDG variables, which DesktopEntries points at a
 * temporary tree; opening runs xdg-open, which is replaced by a logging script on PATH.
 * ScopedWorkspace swaps in a fake for the free functions. Environment variables belong to the
 * whole process, so each test that sets them has to undo it.
 */
#include "platform/workspace.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/fake_workspace.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class DesktopEntries : public ::testing::Test {
 protected:
  fs::path root;
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sonvale-ws-XXXXXX").string();
    // mkdtemp fills in the pattern in place, hence a string with writable data. The data folders
    // set below also name one that doesn't exist, which the lookup has to pass over.
    root = ::mkdtemp(pattern.data());
    fs::create_directories(root / "home/applications");
    fs::create_directories(root / "share/applications");
    ::setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_DIRS",
             ((root / "missing").string() + ":" + (root / "share").string()).c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DATA_DIRS");
    fs::remove_all(root);
  }
  // The temporary stream closes before the function returns, so the entry is on disk for the next
  // lookup.
  void entry(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
};

TEST_F(DesktopEntries, SchemeHandlersAndApplicationIds) {
  entry(root / "share/applications/cursor.desktop",
        "[Desktop Entry]\nName=Cursor\nMimeType=text/plain;x-scheme-handler/cursor;\n");
  // No semicolon ends this list, and the last type must be found all the same.
  entry(root / "home/applications/code.desktop",
        "[Desktop Entry]\nMimeType=x-scheme-handler/vscode\n");
  entry(root / "home/applications/notes.txt", "MimeType=x-scheme-handler/notes;\n");
  entry(root / "share/applications/com.example.desk.desktop", "[Desktop Entry]\n");

  const Workspace& ws = system_workspace();
  EXPECT_TRUE(ws.can_open_url("cursor://"));
  // Schemes compare without regard to case, and as a whole: "cursorx" below doesn't match
  // "cursor".
  EXPECT_TRUE(ws.can_open_url("VSCode:"));
  EXPECT_FALSE(ws.can_open_url("cursorx://"));
  EXPECT_FALSE(ws.can_open_url("notes:"));  // not a desktop entry
  EXPECT_FALSE(ws.can_open_url("no scheme"));
  EXPECT_FALSE(ws.can_open_url(":"));

  EXPECT_EQ(ws.application_path_for_bundle_id("com.example.desk"),
            (root / "share/applications/com.example.desk.desktop").string());
  EXPECT_EQ(ws.application_path_for_bundle_id("com.example.other"), std::nullopt);
  EXPECT_EQ(ws.application_path_for_bundle_id(""), std::nullopt);
  EXPECT_EQ(ws.application_path_for_bundle_id("../share/applications/com.example.desk"),
            std::nullopt);
}

TEST_F(DesktopEntries, InstalledApplicationsByName) {
  entry(root / "home/applications/notes.desktop",
        "[Desktop Entry]\nName=Notes\n[Desktop Action new]\nName=New Note\n");
  entry(root / "share/applications/other-notes.desktop", "[Desktop Entry]\nName=Notes\n");
  entry(root / "share/applications/hidden.desktop",
        "[Desktop Entry]\nName=Hidden\nNoDisplay=true\n");
  entry(root / "share/applications/nameless.desktop", "[Desktop Entry]\nExec=x\n");
  // Notes appears once, with the path from the home folder, which goes before the shared ones. Its
  // name comes from the main group, not from the action's "New Note". Entries with NoDisplay or
  // without a name are left out.
  EXPECT_EQ(installed_application_entries(),
            (std::map<std::string, std::string>{
                {"Notes", (root / "home/applications/notes.desktop").string()}}));
  // The same id in a later folder is its repeat; names sort without case.
  entry(root / "share/applications/notes.desktop", "[Desktop Entry]\nName=Notes\n");
  entry(root / "share/applications/org.example.alpha.desktop", "[Desktop Entry]\nName=alpha\n");
  // Here the id counts, not the name, so both entries called Notes appear, each id being the file
  // name without .desktop. Byte order would put "Notes" before "alpha".
  EXPECT_EQ(installed_bundles(),
            (std::vector<InstalledBundle>{
                {"org.example.alpha", "alpha"}, {"notes", "Notes"}, {"other-notes", "Notes"}}));
}

TEST(Workspace, FakeStandsInForTheSystemWithinScope) {
  FakeWorkspace fake;
  fake.schemes.insert("cursor");
  fake.applications["com.example.app"] = "/Applications/Example.app";
  {
    ScopedWorkspace scope(fake);
    EXPECT_TRUE(can_open_url("cursor://anything"));
    EXPECT_FALSE(can_open_url("vscode:"));
    EXPECT_EQ(application_path_for_bundle_id("com.example.app"), "/Applications/Example.app");
  }
  ::setenv("XDG_DATA_HOME", "/nonexistent", 1);
  ::setenv("XDG_DATA_DIRS", "/nonexistent", 1);
  // Past the scope the system answers again. The data folders now point nowhere, so entries
  // installed on the machine can't make this true.
  EXPECT_FALSE(can_open_url("cursor://anything"));
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_DATA_DIRS");
}

// Links and files go to xdg-open as its one argument, never through a shell.
TEST(Workspace, OpeningGoesToXdgOpenAsOneArgument) {
  char pattern[] = "/tmp/xdg_open_test.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const std::filesystem::path log = dir / "log";
  {
    // The inner block closes the script before it is run; Linux refuses to execute a file that is
    // still open for writing. The script logs the number of arguments and the first one, and exits
    // with 4 for fail:x to play a failed open.
    std::ofstream script(dir / "xdg-open");
    script << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << log.string()
           << "'\n[ \"$1\" = fail:x ] && exit 4\nexit 0\n";
  }
  std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  // Copied, because the pointer from getenv may not survive the setenv that follows.
  const std::string saved = old_path ? old_path : "";
  ::setenv("PATH", dir.c_str(), 1);
  ::unsetenv("TELSO_AGENT");
  const Workspace& ws = system_workspace();
  EXPECT_TRUE(ws.open_url("https://example.test/a?b=1;touch&x=`id`").ok());
  EXPECT_TRUE(ws.open_file("/tmp/My File.txt").ok());
  // A file name that starts with a dash would be read as an option, so it is passed on as ./-n.
  EXPECT_TRUE(ws.open_file("-n").ok());
  EXPECT_EQ(ws.open_url("fail:x").error(), "Couldn't open fail:x.");
  // Refused before anything is started, which is why the log checked below has four lines for five
  // calls.
  EXPECT_EQ(ws.open_url("not a url").error(), "Not a valid URL: not a url");
  ::setenv("PATH", saved.c_str(), 1);
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "1|https://example.test/a?b=1;touch&x=`id`\n1|/tmp/My File.txt\n1|./-n\n1|fail:x\n");
  std::filesystem::remove_all(dir);
}

TEST(Workspace, UrlTexts) {
  // A scheme must start with a letter and may go on with dashes and dots; "1a:b" fails on the
  // first rule. Nothing like // is needed after the colon, but a space or line break anywhere
  // makes the text invalid.
  for (auto [url, valid] : std::initializer_list<std::pair<const char*, bool>>{
           {"https://x.test/", true},
           {"cursor://a/b?c=%20", true},
           {"vscode:mcp/install?x", true},
           {"x-apple.systempreferences:com.apple", true},
           {"no scheme", false},
           {"://x", false},
           {"1a:b", false},
           {"https://a b", false},
           {"https://a\nb", false},
           {"", false}}) {
    EXPECT_EQ(is_valid_url_text(url), valid) << url;
  }
}

}  // namespace
}  // namespace platform
