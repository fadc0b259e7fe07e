/*
 * Applies whole snapshots and changes to a small held tree and compares the nodes, parent links,
 * side tables, entry index and counts that result. Revisions are written as RevisionSpec values:
 * accept takes one that must go in, refuse takes one together with the message it must fail with.
 * Steps within a test share one held scene, so a change must name as its base the revision the
 * last accepted step left. One test patches the built bytes and calls apply_revision directly,
 * because its fault lies in a record's run of ids and not in the spec.
 */
#include "scene/apply_revision.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "scene/tests/revision_fixture.h"

namespace telso {
namespace {

using namespace telso::testing;

// Specs and SideTables::table both address a table by its number, so the enumerators are cast once
// here.
constexpr std::uint32_t kText = static_cast<std::uint32_t>(SceneTable::Text);
constexpr std::uint32_t kFont = static_cast<std::uint32_t>(SceneTable::Font);

// 1 ─┬─ 2
//    └─ 3 ── 4        Text rows of 2 and 4, Font rows of 3 and 4, entry 10 on node 4.
RevisionSpec base_snapshot() {
  // A node given by id alone has no children and generation 1, which is why the refusals below
  // speak of "the held 1". The entry is keyed by its visit, 10, and not by the node it names.
  return {.revision = 1,
          .whole = true,
          .roots = {1},
          .nodes = {{1, {2, 3}}, {2}, {3, {4}}, {4}},
          .texts = {2, 4},
          .fonts = {3, 4},
          .entries = {{.visit = 10, .node = 4, .presentation = 1}}};
}

// Hands out a separate scene at revision 1, so a change on top of it names base 1 and a revision
// above 1.
HeldScene held_base() {
  HeldScene held = held_scene_new();
  accept(held, base_snapshot());
  return held;
}

// The map walks its keys in ascending order, so expected lists are written sorted however the rows
// arrived.
std::vector<std::uint64_t> keys(const std::map<std::uint64_t, SideRow>& table) {
  std::vector<std::uint64_t> out;
  for (const auto& [key, row] : table) out.push_back(key);
  return out;
}

// Walks one scene through revisions 1, 2, 3, 7, 8 and 9. Each step relies on what the one before
// left, so a step can't be moved or dropped without changing the later bases and expectations.
TEST(ApplyRevision, AcceptedSequenceKeepsTheSceneConsistent) {
  HeldScene held = held_base();
  EXPECT_EQ(held.roots, std::vector<std::uint32_t>{1});
  EXPECT_EQ(held.parents.at(4), 3u);
  EXPECT_EQ(keys(held.side_tables.table(kText)), (std::vector<std::uint64_t>{2, 4}));
  ASSERT_TRUE(held.entry_index.has_value());

  // Node 5 joins 3's list with a Font row; node 2 becomes inert.
  accept(held, {.revision = 2,
                .base = 1,
                .roots = {1},
                .nodes = {{3, {4, 5}}, {5}, {2, {}, 1, node_flag::kInert}},
                .fonts = {5}});
  // A node's record carries its full children list. Node 3 therefore restates 4 beside the new 5;
  // leaving 4 out would orphan it and the change would be refused.
  EXPECT_EQ(held.nodes.at(3).children, (std::vector<std::uint32_t>{4, 5}));
  EXPECT_EQ(held.parents.at(5), 3u);
  // Node 2 came with its held generation, 1, and no removal, so it was updated in place: it gains
  // the inert flag, which this count follows, and keeps its Text row.
  EXPECT_EQ(held.flag17_count, 1u);
  EXPECT_EQ(keys(held.side_tables.table(kFont)), (std::vector<std::uint64_t>{3, 4, 5}));

  // Node 4 goes with its rows and its entry; 5 moves to the root's list
  // with its record.
  accept(held, {.revision = 3,
                .base = 2,
                .roots = {1},
                .nodes = {{1, {2, 5, 3}}, {3}, {5}},
                .removals = {{node_key(4), 0}, {10, kEntryTable}}});
  // The change lists just node 4 and entry 10 as removals. The Text and Font rows of 4 leave with
  // the node, but the entry needs its own removal, or it would name a node with no record.
  EXPECT_EQ(held.nodes.count(4), 0u);
  EXPECT_EQ(held.parents.count(4), 0u);
  // A move takes three records: the new parent 1, the old parent 3 and the moved node 5 itself.
  EXPECT_EQ(held.parents.at(5), 1u);
  EXPECT_EQ(keys(held.side_tables.table(kText)), std::vector<std::uint64_t>{2});
  EXPECT_EQ(keys(held.side_tables.table(kFont)), (std::vector<std::uint64_t>{3, 5}));
  // Entry 10 was the last Entry row. With none left the index is absent, not present and empty.
  EXPECT_FALSE(held.entry_index.has_value());

  // Numbers may skip; restating the roots alone only advances the header.
  const HeldScene before = held;
  accept(held, {.revision = 7, .base = 3, .roots = {1}});
  // The header is the one part meant to differ, so it is copied over and the comparison then
  // covers all the rest.
  HeldScene expected = before;
  expected.header = held.header;
  EXPECT_TRUE(held_scenes_equal(held, expected));

  // A replacement: removed and published again with a higher generation.
  accept(held, {.revision = 8,
                .base = 7,
                .roots = {1},
                .nodes = {{2, {6}, 2}, {6}},
                .removals = {{node_key(2), 0}}});
  EXPECT_EQ(held.nodes.at(2).record.generation, 2u);
  EXPECT_EQ(held.nodes.at(2).children, std::vector<std::uint32_t>{6});
  // The old node 2 was the one inert node. Its replacement is published without the flag, so the
  // count falls from 1 to 0.
  EXPECT_EQ(held.flag17_count, 0u);
  // The replaced node's rows went with it.
  EXPECT_TRUE(held.side_tables.table(kText).empty());

  // A whole snapshot replaces everything, rows included.
  accept(held, {.revision = 9, .whole = true, .roots = {1}, .nodes = {{1, {}, 1}}});
  // Restating node 1 at the held generation 1 is accepted in a whole snapshot; generation 0 would
  // be stale, as a case below shows.
  EXPECT_EQ(held.nodes.size(), 1u);
  EXPECT_TRUE(held.side_tables.table(kFont).empty());
  // Roots have no entry in the parent map, so a tree of one root leaves it empty.
  EXPECT_TRUE(held.parents.empty());
}

TEST(ApplyRevision, TheFirstRevisionMustBeAWholeSnapshotNumberedAboveZero) {
  HeldScene held = held_scene_new();
  // Base 0 equals the new scene's revision and 5 is above it, so the numbers fit. The refusal
  // comes from this being a change with no snapshot under it.
  refuse(held, {.revision = 5, .base = 0, .roots = {}},
         "a change before any whole snapshot; publish whole first");
  // A revision must be above the held one, and a new scene already stands at 0, so the lowest
  // usable number is 1.
  refuse(held, {.revision = 0, .whole = true, .roots = {1}, .nodes = {{1}}},
         "revision 0 on base 0 does not follow the held 0; publish against the last acknowledged");
  // The first whole snapshot binds the scene to its session and generation.
  accept(held, {.revision = 3, .whole = true, .roots = {1}, .nodes = {{1}}, .session = 99});
  // This spec leaves the session at its default, which is not the 99 bound above. Being whole and
  // numbered 4 after 3 doesn't help it.
  refuse(held, {.revision = 4, .whole = true, .roots = {1}, .nodes = {{1}}},
         "another session or generation's revision; restart this consumer");
}

// Each refusal on the base scene, with its text; the scene is unchanged.
TEST(ApplyRevision, RefusalsNameTheirFaultAndChangeNothing) {
  const std::string stale = "; publish from the settled kernel";
  // Where a spec holds two faults, its text also fixes which one is reported. In "highest table's
  // error" the Text removal of 3 is not held and the Font row of 9 has no node, and the Font
  // message wins. In "removal twice" the first removal of node 2 succeeds, so the second finds
  // nothing held.
  const struct {
    const char* what;
    // Built against the base scene at revision 1, so numbers other than 2 on base 1 appear where
    // the numbering itself is the fault.
    RevisionSpec spec;
    std::string text;
  } cases[] = {
      {"schema",
       {.revision = 2, .base = 1, .roots = {1}, .schema = 216},
       "schema 216 is not 217; rebuild the host's readers"},
      {"another generation",
       {.revision = 2, .base = 1, .roots = {1}, .generation = 4},
       "another session or generation's revision; restart this consumer"},
      {"base behind",
       {.revision = 3, .base = 0, .roots = {1}},
       "revision 3 on base 0 does not follow the held 1; publish against the last acknowledged"},
      {"revision not above",
       {.revision = 1, .base = 1, .roots = {1}},
       "revision 1 on base 1 does not follow the held 1; publish against the last acknowledged"},
      {"whole with removals",
       {.revision = 2, .whole = true, .roots = {1}, .nodes = {{1}}, .removals = {{1, kText}}},
       "a whole snapshot removes nothing; send removals in a change"},
      {"removal table",
       {.revision = 2, .base = 1, .roots = {1}, .removals = {{5, 64}}},
       "removes 5 from table 64, which the scene does not name; rebuild the host's readers"},
      {"roots past the arena",
       {.revision = 2, .base = 1, .roots = {1}, .root_count = 3},
       "a record points outside its revision's arena; republish whole"},
      {"removal generation",
       {.revision = 2, .base = 1, .roots = {1}, .removals = {{node_key(2, 9), 0}}},
       "removes node 2 generation 9, which is not held; republish whole"},
      {"removal twice",
       {.revision = 2,
        .base = 1,
        .roots = {1},
        .nodes = {{1, {3}}},
        .removals = {{node_key(2), 0}, {node_key(2), 0}}},
       "removes node 2 generation 1, which is not held; republish whole"},
      {"same generation again",
       {.revision = 2, .base = 1, .roots = {1}, .nodes = {{2}}, .removals = {{node_key(2), 0}}},
       "node 2 generation 1 is stale against the held 1" + stale},
      {"older generation",
       {.revision = 2, .base = 1, .roots = {1}, .nodes = {{2, {}, 0}}},
       "node 2 generation 0 is stale against the held 1" + stale},
      {"whole with an older generation",
       {.revision = 2, .whole = true, .roots = {1}, .nodes = {{1, {}, 0}}},
       "node 1 generation 0 is stale against the held 1" + stale},
      {"replacement without removal",
       {.revision = 2, .base = 1, .roots = {1}, .nodes = {{2, {}, 2}}},
       "node 2 generation 2 replaces the held 1 without removing it; remove the old node in the "
       "same change"},
      {"two records",
       {.revision = 2, .base = 1, .roots = {1}, .nodes = {{2}, {2}}},
       "node 2 has two records in one revision"},
      {"listed without record",
       {.revision = 2, .base = 1, .roots = {1}, .nodes = {{1, {2, 3, 9}}}},
       "node 9 is listed but has no record; publish it or its parent"},
      {"removed but listed",
       {.revision = 2, .base = 1, .roots = {1}, .removals = {{node_key(4), 0}, {10, kEntryTable}}},
       "node 4 is listed but has no record; publish it or its parent"},
      {"dropped child",
       {.revision = 2, .base = 1, .roots = {1}, .nodes = {{3}}},
       "node 4 has no parent and is not a root; publish every moved node"},
      {"moved without record",
       {.revision = 2, .base = 1, .roots = {1}, .nodes = {{1, {2, 3, 4}}, {3}}},
       "node 4 moved to another parent without its record; publish every moved node"},
      {"root and child",
       {.revision = 2, .base = 1, .roots = {1, 2}},
       "node 2 is listed more than once; publish its old parent and list it once"},
      {"cycle",
       {.revision = 2, .base = 1, .roots = {}, .nodes = {{1, {2, 3}}, {3, {4, 1}}}},
       "node 1 is its own ancestor; publish one tree"},
      {"text removal not held",
       {.revision = 2, .base = 1, .roots = {1}, .removals = {{3, kText}}},
       "removes Text 3, not held; republish whole"},
      {"row of a removed node",
       {.revision = 2,
        .base = 1,
        .roots = {1},
        .nodes = {{3}},
        .removals = {{node_key(4), 0}, {10, kEntryTable}, {4, kFont}}},
       "removes Font 4, not held; republish whole"},
      {"row without node",
       {.revision = 2, .base = 1, .roots = {1}, .fonts = {9}},
       "Font row of 9 has no node; publish it"},
      {"highest table's error",
       {.revision = 2, .base = 1, .roots = {1}, .fonts = {9}, .removals = {{3, kText}}},
       "Font row of 9 has no node; publish it"},
      {"entry naming nothing",
       {.revision = 2, .base = 1, .roots = {1}, .entries = {{.visit = 20, .node = 9}}},
       "entry 20 names a node with no record; publish it"},
      {"entry left on a removed node",
       {.revision = 2, .base = 1, .roots = {1}, .nodes = {{3}}, .removals = {{node_key(4), 0}}},
       "entry 10 names a node with no record; publish it"},
  };
  for (const auto& c : cases) {
    // All cases fail at the same source line, so the label is what tells them apart in the output.
    SCOPED_TRACE(c.what);
    // A fresh scene for each case keeps one case's outcome from reaching the next.
    HeldScene held = held_base();
    refuse(held, c.spec, c.text);
  }
}

TEST(ApplyRevision, AChildrenRunPastTheIdListIsRefused) {
  HeldScene held = held_base();
  const HeldScene before = held;
  // Valid as built: node 3 restates its held child 4. The fault is written into the bytes
  // afterwards.
  Revision revision = build_revision({.revision = 2, .base = 1, .roots = {1}, .nodes = {{3, {4}}}});
  // The run (offset 1, count 1) of table 64's two ids, stretched by one.
  auto& records = revision.tables[kNodeTable].bytes;
  // Offset 1 plus count 2 ends at 3, one past the two ids the table holds.
  const std::uint32_t count = 2;
  // Node 3 is the one node published, so its record starts at byte 0 and the field's offset alone
  // finds the count. Copying bytes avoids treating the buffer as an aligned Node.
  std::memcpy(records.data() + offsetof(scene_row::Node, children_count), &count, 4);
  const auto applied = apply_revision(held, revision);
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error(), kOutsideArenaMessage);
  EXPECT_TRUE(held_scenes_equal(held, before));
}

// A whole snapshot has to be checked in full before it takes the held scene's place. The second
// one reuses number 2, which works because the refused one did not advance the held revision.
TEST(ApplyRevision, ARefusedWholeSnapshotKeepsTheHeldScene) {
  HeldScene held = held_base();
  // The fresh tree on its own: node 9 is listed without a record.
  refuse(held, {.revision = 2, .whole = true, .roots = {1}, .nodes = {{1, {9}}}},
         "node 9 is listed but has no record; publish it or its parent");
  // Then the next whole snapshot still follows revision 1.
  accept(held, {.revision = 2, .whole = true, .roots = {5}, .nodes = {{5}}});
  EXPECT_EQ(held.roots, std::vector<std::uint32_t>{5});
  // The snapshot brings no entries, so the index built for entry 10 goes with the old scene.
  EXPECT_FALSE(held.entry_index.has_value());
}

// Entry 10 is published again under the same key, which replaces its row. No removal in the entry
// table is needed, and by the time entries are checked none names node 4.
TEST(ApplyRevision, EntriesOfARemovedNodeGoOrAreRepublished) {
  HeldScene held = held_base();
  // Republishing the entry on another node lets node 4 go.
  accept(held, {.revision = 2,
                .base = 1,
                .roots = {1},
                .nodes = {{3}},
                .entries = {{.visit = 10, .node = 2, .presentation = 1}},
                .removals = {{node_key(4), 0}}});
  // The index can be dereferenced because one Entry row remains. Asking about a node that is gone
  // gives an empty list.
  EXPECT_EQ(entries_naming(*held.entry_index, 4), std::vector<std::uint64_t>{});
  EXPECT_EQ(entries_naming(*held.entry_index, 2), std::vector<std::uint64_t>{10});
  // The set holds node ids, not visits, so the entry's move shows as 2 and not as 10.
  EXPECT_EQ(held.modal_entries, std::set<std::uint32_t>{2});
}

}  // namespace
}  // namespace telso
