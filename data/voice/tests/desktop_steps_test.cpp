/*
 * Checks listing and choosing menu items, and the desktop steps built on them, against fakes for
 * accessibility, keys and desktop. The fixture builds one menu tree for process 42; tests walk it
 * by title and then compare what the fakes recorded, such as pressed elements, key events and
 * sounds. The last test uses the system's own steps where accessibility is absent.
 */
#include "data/voice/desktop_steps.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "data/voice/menu_walk.h"
#include "platform/testing/fake_accessibility.h"
#include "platform/testing/fake_desktop.h"
#include "platform/testing/recording_keys.h"

namespace sonvale {
namespace {

using platform::AxElement;
using platform::MenuEntry;

using Paths = std::vector<std::vector<std::string>>;

// Keeps only the titles, so a whole listing can be compared at once; the enabled flag is checked
// separately.
Paths paths_of(const std::vector<MenuEntry>& items) {
  Paths paths;
  for (const MenuEntry& item : items) paths.push_back(item.path);
  return paths;
}

// The elements kept as fields let a test check which exact element was pressed, not just its
// title.
struct MenuTest : ::testing::Test {
  platform::FakeAccessibility ax;
  AxElement export_pdf, deep, deepest, reload;

  // Apple menu | File: New, Export as PDF… (disabled), Share › Mail › (Mail
  // Link, More › Too deep) | View: Reload, " " (a separator without a title).
  MenuTest() {
    // Items are built from the innermost outwards, because a menu takes its finished children.
    export_pdf = ax.menu_item("Export as PDF…", {}, false);
    deepest = ax.menu_item("Too deep");
    deep = ax.menu_item("Mail Link");
    const AxElement more = ax.menu_item("More", {ax.menu({deepest})});
    const AxElement share =
        ax.menu_item("Share", {ax.menu({ax.menu_item("Mail", {ax.menu({deep, more})})})});
    reload = ax.menu_item("Reload");
    ax.application(42, {ax.menu_item("Apple", {ax.menu({ax.menu_item("About This Mac")})}),
                        ax.menu_item("File", {ax.menu({ax.menu_item("New"), export_pdf, share})}),
                        ax.menu_item("View", {ax.menu({reload, ax.menu_item("  ")})})});
  }
};

// "Too deep" would need five titles and is left out, as are the Apple menu and the blank
// separator. A disabled item is still listed, with its flag cleared. A process without an
// application, or process 0, gives an empty list.
TEST_F(MenuTest, ListsLeavesBelowTheSystemMenuDownToFourTitles) {
  const std::vector<MenuEntry> items = collect_menu_items(ax, 42);
  EXPECT_EQ(paths_of(items), (Paths{{"File", "New"},
                                    {"File", "Export as PDF…"},
                                    {"File", "Share", "Mail", "Mail Link"},
                                    {"View", "Reload"}}));
  EXPECT_TRUE(items[0].enabled);
  EXPECT_FALSE(items[1].enabled);
  EXPECT_TRUE(collect_menu_items(ax, 7).empty());
  EXPECT_TRUE(collect_menu_items(ax, 0).empty());
}

// The limit applies to the whole menu bar, not to each menu: "Item 0" to "Item 999" use it up, so
// the rest of "Big" and all of "After" are missing.
TEST_F(MenuTest, NoMoreThanAThousandItems) {
  std::vector<AxElement> many;
  for (int i = 0; i < 1200; ++i) many.push_back(ax.menu_item("Item " + std::to_string(i)));
  ax.application(43, {ax.menu_item("Apple"), ax.menu_item("Big", {ax.menu(many)}),
                      ax.menu_item("After", {ax.menu({ax.menu_item("Never")})})});
  const std::vector<MenuEntry> items = collect_menu_items(ax, 43);
  ASSERT_EQ(items.size(), 1000u);
  EXPECT_EQ(items.back().path, (std::vector<std::string>{"Big", "Item 999"}));
}

// Titles match without regard to case or the trailing "…", and a disabled item is pressed all the
// same. Items that the listing leaves out cannot be chosen: the fifth level, the Apple menu, or
// "File" itself, which only holds a submenu. Process 0 and an unknown process give different
// errors.
TEST_F(MenuTest, ChoosesByNormalisedTitlesWithEveryError) {
  struct Case {
    int pid;
    std::vector<std::string> titles;
    std::string error;  // empty: pressed
    std::optional<AxElement> pressed;
  };
  const std::vector<Case> cases = {
      {42, {"file", "export as pdf"}, "", export_pdf},
      {42, {"View", "Reload"}, "", reload},
      {42, {"File", "Share", "Mail", "Mail Link"}, "", deep},
      {42,
       {"File", "Share", "Mail", "More", "Too deep"},
       "File › Share › Mail › More › Too deep isn't in Editor's menus.",
       std::nullopt},
      {42,
       {"Apple", "About This Mac"},
       "Apple › About This Mac isn't in Editor's menus.",
       std::nullopt},
      {42, {"File"}, "File isn't in Editor's menus.", std::nullopt},
      {0, {"File", "New"}, "No frontmost application.", std::nullopt},
      {7, {"File", "New"}, "Couldn't access Editor's menus.", std::nullopt},
  };
  for (const Case& c : cases) {
    // The fake keeps adding to this list, so it is emptied for each case; otherwise an earlier
    // press would count for a later one.
    ax.pressed.clear();
    auto chosen = choose_menu_item(ax, c.pid, "Editor", c.titles);
    EXPECT_EQ(chosen.ok() ? "" : chosen.error(), c.error) << c.titles.back();
    if (c.pressed) {
      EXPECT_EQ(ax.pressed, std::vector<AxElement>{*c.pressed});
    } else {
      EXPECT_TRUE(ax.pressed.empty());
    }
  }
  // The item is found this time but the press fails; the fake's code must appear in the message.
  ax.node(reload).press_error = -25205;
  auto failed = choose_menu_item(ax, 42, "Editor", {"View", "Reload"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Couldn't choose View › Reload (-25205).");
}

TEST_F(MenuTest, DesktopStepsReadTheFocusedDocumentAndPostChords) {
  ::unsetenv("TELSO_AGENT");
  platform::RecordingKeys keys;
  platform::FakeDesktop desktop;
  desktop.frontmost = platform::FrontmostApp{42, "Editor", "com.example.editor"};
  DesktopSteps steps(ax, keys, desktop);

  // The application has no focused window yet, so there is no document to report.
  EXPECT_EQ(steps.focused_document(42), std::nullopt);
  platform::FakeAccessibility::Node window;
  window.texts["AXDocument"] = "file:///tmp/a.txt";
  // The document is reached in two steps, from the application to its focused window and from
  // there to the window's document text.
  ax.node(*ax.application_element(42)).elements["AXFocusedWindow"] = ax.add(std::move(window));
  EXPECT_EQ(steps.focused_document(42), "file:///tmp/a.txt");
  EXPECT_EQ(steps.capture_insertion_context().app_name, "Editor");
  EXPECT_EQ(steps.collect_menu_items(42).size(), 4u);

  ASSERT_TRUE(steps.post_key_chord("cmd+shift+k").ok());
  ASSERT_TRUE(steps.post_key_chord("ctrl+option+left").ok());
  // Each chord is a press and a release with the same flags, with a pause after both. The
  // modifiers are combined into one value: 0x120000 is 0x100000 | 0x20000, and 0xc0000 is 0x80000
  // | 0x40000.
  EXPECT_EQ(keys.log,
            (std::vector<std::string>{"down 40 0x120000", "pause 5", "up 40 0x120000", "pause 5",
                                      "down 123 0xc0000", "pause 5", "up 123 0xc0000", "pause 5"}));
  auto missing = steps.post_key_chord("cmd+q");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "The key “q” isn't on this keyboard layout.");
  // "k" could be posted above, so the failure comes from the withheld permission, and not even a
  // key press may be logged.
  keys.allowed = false;
  keys.log.clear();
  EXPECT_FALSE(steps.post_key_chord("cmd+k").ok());
  EXPECT_TRUE(keys.log.empty());

  steps.play_sound("Pop");
  ::setenv("TELSO_AGENT", "1", 1);
  // With the variable set, the sound is skipped, so only "Pop" is recorded. The variable is
  // cleared at the start so that an inherited value can't silence "Pop", and again afterwards so
  // that later tests in this process aren't affected.
  steps.play_sound("Tink");
  ::unsetenv("TELSO_AGENT");
  EXPECT_EQ(desktop.sounds, std::vector<std::string>{"Pop"});
}

// Without accessibility, queries give empty results while actions fail with a message, so callers
// can tell the user why nothing happened.
TEST(SystemSteps, NoAccessibilityHere) {
  platform::NativeSteps& steps = system_native_steps();
  EXPECT_EQ(steps.capture_insertion_context(), platform::InsertionContext{});
  EXPECT_TRUE(steps.collect_menu_items(42).empty());
  auto chosen = steps.choose_menu_item(42, "Editor", {"File", "New"});
  ASSERT_FALSE(chosen.ok());
  EXPECT_EQ(chosen.error(), "Couldn't access Editor's menus.");
  auto chord = steps.post_key_chord("cmd+k");
  ASSERT_FALSE(chord.ok());
  EXPECT_EQ(chord.error(), platform::kNoAccessibility);
}

}  // namespace
}  // namespace sonvale
