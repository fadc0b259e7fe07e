/*
 * Checks a pass that takes side-row changes against a held scene, first judging them and then
 * carrying them out. Each test edits the change tables and removals of a Pass and calls run, which
 * hands them to side_row_pass with a bit mask derived from the removals. Check mode must give the
 * exact error, or success, and leave the held tables equal to a copy taken before. Apply mode is
 * called after Check has passed on the same Pass.
 */
#include "scene/side_row_pass.h"

#include <gtest/gtest.h>

#include "scene/scene_tables.h"

namespace telso {
namespace {

constexpr std::uint32_t kText = static_cast<std::uint32_t>(SceneTable::Text);
constexpr std::uint32_t kFont = static_cast<std::uint32_t>(SceneTable::Font);

SideRow row(std::string text) {
  return SideRow{{1, 2, 3, 4}, std::move(text)};
}

// Held: nodes 1 and 7, a Font row of 7 and the entry with visit 2^40 + 7.
struct Pass {
  HeldScene held = held_scene_new();
  ListedNodes listed;
  std::set<std::uint32_t> removed;
  SideTables change;
  std::vector<scene_row::Removal> removals;

  Pass() {
    held.nodes[1];
    held.nodes[7];
    held.side_tables.table(kFont)[7] = row("old");
    // Cut to 32 bits this key would be 7, so removing Entry 7 would wrongly match it; the lookup
    // has to use all 64 bits.
    held.side_tables.table(kEntryTable)[(1ull << 40) + 7] = row("");
  }
  // Several removals from one table share a bit. Table ids must be below 64 for the shift to be
  // defined.
  std::uint64_t removal_tables() const {
    std::uint64_t bits = 0;
    for (const auto& r : removals) bits |= std::uint64_t{1} << r.table;
    return bits;
  }
  support::Status<std::string> run(SideRowMode mode) {
    return side_row_pass(held.side_tables, {change, removals, removal_tables(), removed},
                         NodeExists{held, listed, removed}, mode);
  }
};

TEST(SideRowPass, CheckModeReportsTheHighestFailingTable) {
  const struct {
    const char* what;
    std::vector<scene_row::Removal> removals;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> rows;  // table, key
    bool remove_node_7;
    // Empty means Check must succeed, since the loop turns an ok result into an empty string.
    std::string text;
  } cases[] = {
      {"removal not held", {{7, kText, 0}}, {}, false, "removes Text 7, not held; republish whole"},
      {"row of a removed node",
       {{7, kFont, 0}},
       {},
       true,
       "removes Font 7, not held; republish whole"},
      {"row without node", {}, {{kFont, 9}}, false, "Font row of 9 has no node; publish it"},
      {"later table wins",
       {{7, kText, 0}},
       {{kFont, 9}},
       false,
       "Font row of 9 has no node; publish it"},
      {"a failing removal hides its table's rows",
       {{9, kFont, 0}},
       {{kFont, 9}},
       false,
       "removes Font 9, not held; republish whole"},
      // Entry removals match the whole visit; entry rows are not tested here.
      {"entry by its whole key",
       {{7, kEntryTable, 0}},
       {},
       false,
       "removes Entry 7, not held; republish whole"},
      {"entry of a removed node",
       {{(1ull << 40) + 7, kEntryTable, 0}},
       {{kEntryTable, 99}},
       true,
       ""},
      {"rows of held and listed nodes", {}, {{kFont, 1}, {kText, 5}}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pass p;
    // Node 5 is listed but not held, which is enough for its Text row; node 9 is neither, so its
    // Font row fails.
    p.listed[5];
    p.removals = c.removals;
    if (c.remove_node_7) p.removed.insert(7);
    for (auto [table, key] : c.rows) p.change.table(table)[key] = row("new");
    const SideTables before = p.held.side_tables;
    const auto result = p.run(SideRowMode::Check);
    EXPECT_EQ(result.ok() ? std::string() : result.error(), c.text);
    EXPECT_EQ(p.held.side_tables.tables, before.tables);
  }
}

TEST(SideRowPass, ApplyModeRemovesThenMovesEveryRowIn) {
  Pass p;
  p.removals = {{(1ull << 40) + 7, kEntryTable, 0}};
  p.change.table(kFont)[7] = row("new");
  p.change.table(kFont)[1] = row("one");
  p.change.table(kText)[1] = row("text");
  ASSERT_TRUE(p.run(SideRowMode::Check).ok());
  ASSERT_TRUE(p.run(SideRowMode::Apply).ok());
  const auto& fonts = p.held.side_tables.table(kFont);
  // Two rows, not three: key 7 replaces the "old" row and key 1 is new.
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts.at(7).text, "new");
  EXPECT_EQ(fonts.at(1).text, "one");
  EXPECT_EQ(p.held.side_tables.table(kText).at(1).text, "text");
  EXPECT_TRUE(p.held.side_tables.table(kEntryTable).empty());
  // Rows are moved, so the change tables must end up empty.
  for (std::uint32_t t = kFirstSideTable; t <= kLastSideTable; ++t)
    EXPECT_TRUE(p.change.table(t).empty());
}

TEST(SideRowPass, MessagesNameTheTable) {
  EXPECT_EQ(side_row_message(kFont, 9, SideRowFault::NoNode),
            "Font row of 9 has no node; publish it");
  EXPECT_EQ(side_row_message(kEntryTable, 1ull << 40, SideRowFault::NotHeld),
            "removes Entry 1099511627776, not held; republish whole");
}

}  // namespace
}  // namespace telso
