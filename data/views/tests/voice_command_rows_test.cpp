/*
 * Checks how stored voice actions become display rows and groups. The fixture holds a time-zone
 * override while a test runs, and its `entry` helper builds actions in memory, so no action file
 * is read. The tests pass those entries and the fixed `kNow` to the row or group builder, then
 * compare the results field by field and check the size of each kind of encoded record. Origin
 * texts depend on the local day, so the zone, `kNow` and the entries' modification times have to
 * be changed together.
 */
#include "data/views/voice_command_rows.h"

#include <gtest/gtest.h>

#include "support/time_zone.h"

namespace sonvale {
namespace {

// Sat 2026-03-14 10:30 in Los Angeles.
constexpr double kNow = 795200400.0 + 1800;

class VoiceCommandRows : public ::testing::Test {
 protected:
  support::ScopedZoneOverride zone_{support::TimeZone::from_id("America/Los_Angeles").value()};

  static ActionEntry entry(std::string file, std::string name, std::optional<std::string> app,
                           std::vector<ActionStep> steps, std::vector<std::string> say = {"go"},
                           std::vector<std::string> learned = {}) {
    ActionEntry e;
    e.path = std::filesystem::path("/data/Actions") / file;
    e.action.name = std::move(name);
    e.action.say = std::move(say);
    e.action.learned = std::move(learned);
    // An app of "" still sets `when`, unlike std::nullopt, so a test can tell an empty app from an
    // absent one.
    if (app) e.action.when = ActionScope{app, std::nullopt};
    e.action.steps = std::move(steps);
    // One hour before `kNow` is 09:30 on the same local day, so an action with only learned
    // phrases counts as learned today unless a test moves this time.
    e.modified = CfDate{kNow - 3600};
    return e;
  }
};

TEST_F(VoiceCommandRows, EveryValueOfARow) {
  ActionEntry e =
      entry("export.json", "Export PDF", "com.apple.Safari",
            {ActionStep::menu_path({"File", "Export as PDF…"})}, {"export this"}, {"save as pdf"});
  e.action.when->url = "https://*.example.com/*";
  VoiceCommandRowView row =
      voice_command_row(e, true, {"\"export this\" (Other)"}, {}, CfDate{kNow});
  EXPECT_EQ(row.path, "/data/Actions/export.json");
  EXPECT_EQ(row.file_name, "export.json");
  EXPECT_EQ(row.app, "com.apple.Safari");
  EXPECT_EQ(row.label, "Safari");  // not in the map: the known display name
  EXPECT_EQ(row.url, "https://*.example.com/*");
  EXPECT_EQ(row.phrases_text, "“export this”, “save as pdf”");
  EXPECT_EQ(row.steps_text, "File › Export as PDF…");
  // Collision texts are worked out by the caller and must arrive in the row unchanged.
  EXPECT_EQ(row.collisions, std::vector<std::string>{"\"export this\" (Other)"});
  EXPECT_EQ(row.origin, "Yours");
  EXPECT_TRUE(row.proposed);
  EXPECT_EQ(row.menu_item, "Export as PDF…");
  EXPECT_EQ(row.phrases,
            (std::vector<VoicePhraseView>{{"export this", false}, {"save as pdf", true}}));
  EXPECT_EQ(
      row.steps,
      (std::vector<VoiceStepView>{{"menu", "File › Export as PDF…", "File › Export as PDF…"}}));
  // The name, the phrases and the label are searchable in lower case; the URL pattern and the step
  // texts are not part of it.
  EXPECT_EQ(row.search_text, "export pdf export this save as pdf safari");
  // The encoder writes one value for each of the row's 17 fields, so adding or dropping one there
  // has to change this count.
  EXPECT_EQ(to_telso_value(row).items().size(), 17u);

  ActionEntry two = entry("a.json", "Two", std::nullopt,
                          {ActionStep::open_app("Notes"), ActionStep::keystroke("cmd+shift+d")});
  row = voice_command_row(two, false, {}, {}, CfDate{kNow});
  EXPECT_EQ(row.label, "Everywhere");
  EXPECT_EQ(row.steps_text, "Open Notes, then Press ⇧⌘D");
  // With two steps there is no single menu item to name, so the field stays empty.
  EXPECT_EQ(row.menu_item, "");
  EXPECT_EQ(row.steps[1].kind, "keystroke");
  // The value keeps the keystroke as written, while the description shows symbols in a fixed
  // order.
  EXPECT_EQ(row.steps[1].value, "cmd+shift+d");
}

TEST_F(VoiceCommandRows, OriginsLabelsAndFileNames) {
  const AppNames names = {{"com.example.editor", "Editor Pro"}};
  struct Case {
    ActionEntry entry;
    std::string origin, label, file_name;
  };
  // No `say` phrase and one learned phrase make the origin a learned one. The upper-case app also
  // has to find the lower-case key in `names`.
  ActionEntry today =
      entry("t.json", "T", "COM.EXAMPLE.EDITOR", {ActionStep::open_app("x")}, {}, {"learned one"});
  ActionEntry earlier = today;
  // Three days before March 14 gives the dated form, March 11.
  earlier.modified = CfDate{kNow - 3 * 86400};
  // The last path component ".." is no usable file name, so the fallback appears. The app is
  // missing from `names`, and its label comes from the identifier instead.
  ActionEntry odd = entry("..", "Odd", "org.unknown.Thing", {ActionStep::open_app("x")});
  // The byte 0xFF is never valid in UTF-8, so the file name falls back as a whole, while the path
  // keeps its readable part. The empty app must read as "Everywhere".
  ActionEntry bad = entry("bad\xff.json", "Bad", "", {ActionStep::open_app("x")});
  const Case cases[] = {
      {today, "Learned today", "Editor Pro", "t.json"},
      {earlier, "Learned Mar 11", "Editor Pro", "t.json"},
      {odd, "Yours", "Thing", "action.json"},
      {bad, "Yours", "Everywhere", "action.json"},
  };
  for (const Case& c : cases) {
    VoiceCommandRowView row = voice_command_row(c.entry, false, {}, names, CfDate{kNow});
    EXPECT_EQ(row.origin, c.origin) << c.entry.action.name;
    EXPECT_EQ(row.label, c.label) << c.entry.action.name;
    EXPECT_EQ(row.file_name, c.file_name) << c.entry.action.name;
  }
  EXPECT_EQ(voice_command_row(bad, false, {}, names, CfDate{kNow}).path,
            "/data/Actions/bad\uFFFD.json");
}

TEST_F(VoiceCommandRows, GroupsByApplicationEverywhereFirst) {
  // Two spellings of one identifier and two entries without an app make three groups out of five
  // actions.
  const std::vector<ActionEntry> actions = {
      entry("1.json", "zeta", "com.tinyspeck.slackmacgap", {ActionStep::open_app("x")}),
      entry("2.json", "Alpha", std::nullopt, {ActionStep::open_app("x")}),
      entry("3.json", "beta", "COM.TINYSPECK.SLACKMACGAP", {ActionStep::open_app("x")}),
      entry("4.json", "Mid", "com.apple.mail", {ActionStep::open_app("x")}),
      entry("5.json", "also", std::nullopt, {ActionStep::open_app("x")}),
  };
  const std::vector<VoiceCommandGroupView> groups = voice_command_groups(actions, {}, CfDate{kNow});
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].label, "Everywhere");
  EXPECT_TRUE(groups[0].everywhere);
  EXPECT_EQ(groups[0].app, "");
  // "alpha" sorts before "also" because "p" comes before "s"; the comparison ignores case.
  EXPECT_EQ(groups[0].rows[0].name, "Alpha");
  EXPECT_EQ(groups[0].rows[1].name, "also");
  EXPECT_EQ(groups[1].label, "Mail");
  EXPECT_EQ(groups[2].label, "Slack");
  // The first action's after sorting, as written.
  EXPECT_EQ(groups[2].app, "COM.TINYSPECK.SLACKMACGAP");
  // "beta" was stored after "zeta" but sorts first, which is why its upper-case spelling becomes
  // the group's app.
  ASSERT_EQ(groups[2].rows.size(), 2u);
  EXPECT_EQ(groups[2].rows[0].name, "beta");
  EXPECT_EQ(to_telso_value(groups[2]).items().size(), 4u);
}

}  // namespace
}  // namespace sonvale
