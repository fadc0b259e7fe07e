/*
 * Checks the queries that read a turn's change log: whether a named node ends the turn as a
 * dialog, whether the log calls for a refresh, and whether a node's latest attribute 7 is
 * transparent. Small builders make the log entries, and the dialog cases run from one table that
 * pairs the facts at the turn's start with the log applied over them.
 */
#include "engine/core/journal/change_log_queries.h"

#include <gtest/gtest.h>

#include <vector>

namespace telso {
namespace {

constexpr CoreId kMenu{4, 1}, kPanel{9, 2};

// A text of nullopt stands for clearing the attribute, which the cases test apart from setting
// another text.
ChangeLogEntry set_attribute(CoreId node, std::uint8_t attribute,
                             std::optional<std::string_view> text) {
  return {2, attribute, text, std::nullopt, node};
}
ChangeLogEntry set_property(CoreId node, std::uint16_t number, bool value) {
  return {7, 0, std::nullopt, CarriedProperty{number, value}, node};
}
ChangeLogEntry removed(CoreId node) {
  return {11, 0, std::nullopt, std::nullopt, node};
}

TEST(ChangeLogQueries, DialogTargets) {
  struct Case {
    const char* name;
    std::vector<DialogNodeFacts> start;
    std::vector<ChangeLogEntry> log;
    std::string_view target;
    bool want;
  };
  // In these cases attribute 9 carries the name, attribute 1 the role and property 45 the flag
  // that alertdialog needs. The first case has no start facts, so name and role both come from the
  // log. Role and name must match exactly: "Dialog", "dialog " and the target "men" all fail.
  const Case cases[] = {
      {"created in the turn as a dialog",
       {},
       {set_attribute(kMenu, 9, "menu"), set_attribute(kMenu, 1, "dialog")},
       "menu",
       true},
      {"a dialog at the start", {{kMenu, "menu", "dialog", {}, false}}, {}, "menu", true},
      {"changed to a panel",
       {{kMenu, "menu", "dialog", {}, false}},
       {set_attribute(kMenu, 1, "panel")},
       "menu",
       false},
      {"role cleared",
       {{kMenu, "menu", "dialog", {}, false}},
       {set_attribute(kMenu, 1, std::nullopt)},
       "menu",
       false},
      {"alertdialog without the flag",
       {{kMenu, "menu", {}, "alertdialog", false}},
       {},
       "menu",
       false},
      {"alertdialog with the flag", {{kMenu, "menu", {}, "alertdialog", true}}, {}, "menu", true},
      {"flag set in the turn",
       {{kMenu, "menu", {}, "alertdialog", false}},
       {set_property(kMenu, 45, true)},
       "menu",
       true},
      {"flag cleared in the turn",
       {{kMenu, "menu", {}, "alertdialog", true}},
       {set_property(kMenu, 45, false)},
       "menu",
       false},
      {"removed in the turn",
       {{kMenu, "menu", "dialog", {}, false}},
       {removed(kMenu)},
       "menu",
       false},
      {"capitalised role", {{kMenu, "menu", "Dialog", {}, false}}, {}, "menu", false},
      {"role with a trailing space", {{kMenu, "menu", "dialog ", {}, false}}, {}, "menu", false},
      {"renamed away",
       {{kMenu, "menu", "dialog", {}, false}},
       {set_attribute(kMenu, 9, "other")},
       "menu",
       false},
      {"name cleared",
       {{kMenu, "menu", "dialog", {}, false}},
       {set_attribute(kMenu, 9, std::nullopt)},
       "menu",
       false},
      {"another node of that name qualifies",
       {{kMenu, "menu", "panel", {}, false}, {kPanel, "menu", "dialog", {}, false}},
       {},
       "menu",
       true},
      {"a different name", {{kMenu, "menu", "dialog", {}, false}}, {}, "men", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(collect_dialog_nodes(c.start, c.log, c.target), c.want);
  }
}

TEST(ChangeLogQueries, RefreshAndTransparency) {
  // None of these three entries asks for a refresh, so the loop below can show that one added
  // entry is enough to.
  const std::vector<ChangeLogEntry> quiet = {set_attribute(kMenu, 1, "x"),
                                             set_property(kMenu, 45, true),
                                             {5, 0, std::nullopt, std::nullopt, kMenu}};
  EXPECT_FALSE(change_log_needs_refresh(quiet));
  // Each pass starts from a fresh copy of the quiet log, so a removal, attribute 2 and property 60
  // are each tested alone.
  for (const ChangeLogEntry& e :
       {removed(kMenu), set_attribute(kMenu, 2, std::nullopt), set_property(kMenu, 60, false)}) {
    std::vector<ChangeLogEntry> log = quiet;
    log.push_back(e);
    EXPECT_TRUE(change_log_needs_refresh(log));
  }

  // The answer has three values: 2 when the log holds no attribute 7 entry for the node, 1 when
  // the last one is "transparent", 0 when it is anything else. For kMenu the later "red" wins over
  // "transparent", and kPanel's entry does not affect it.
  EXPECT_EQ(latest_attribute_is_transparent(quiet, kMenu), 2);
  const std::vector<ChangeLogEntry> later_red = {set_attribute(kMenu, 7, "transparent"),
                                                 set_attribute(kMenu, 7, "red"),
                                                 set_attribute(kPanel, 7, "transparent")};
  EXPECT_EQ(latest_attribute_is_transparent(later_red, kMenu), 0);
  EXPECT_EQ(latest_attribute_is_transparent(later_red, kPanel), 1);
  EXPECT_EQ(latest_attribute_is_transparent(later_red, CoreId{4, 2}), 2);  // another generation
  // A cleared attribute still counts as an entry, so the answer is 0 and not 2.
  EXPECT_EQ(
      latest_attribute_is_transparent(std::vector{set_attribute(kMenu, 7, std::nullopt)}, kMenu),
      0);
}

}  // namespace
}  // namespace telso
