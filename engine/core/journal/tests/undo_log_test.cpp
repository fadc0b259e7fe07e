/*
 * Fills the delta log of a CoreState, by hand or through the write functions, then calls
 * undo_to_checkpoint and checks the core, the log and the result. Entries are replayed from the
 * newest down to the checkpoint and leave the log as they go; a failing entry stops the replay and
 * stays. Where a test needs start values that survive an undo to 0, it sets them directly or
 * clears the log after writing them.
 */
#include "engine/core/journal/undo_log.h"

#include <gtest/gtest.h>

#include "engine/core/demand/demand_graph.h"

namespace telso {
namespace {

UndoEntry entry(UndoKind kind) {
  UndoEntry e;
  e.kind = kind;
  return e;
}

// A checkpoint is the number of entries to keep. With two entries, 3 is a length the log does not
// have and is refused with the log untouched; 2 leaves nothing to replay and succeeds.
TEST(UndoLog, CheckpointAtOrAboveTheEntryCount) {
  CoreState core;
  core.demand.delta_log.undo.resize(2, entry(UndoKind::RootFont));
  UndoResult above = undo_to_checkpoint(core.demand.delta_log, 3, core);
  EXPECT_TRUE(above.trapped);
  EXPECT_EQ(above.code, CoreStatus::OutOfBounds);
  EXPECT_EQ(core.demand.delta_log.undo.size(), 2u);
  EXPECT_FALSE(undo_to_checkpoint(core.demand.delta_log, 2, core).trapped);
  EXPECT_EQ(core.demand.delta_log.undo.size(), 2u);
}

TEST(UndoLog, NewSlotPageWithTwoSlotsIsUndoneByThreeEntries) {
  CoreState core;
  core.node_slots.cursor = 5;
  NodeSlot live;
  live.state = NodeSlot::State::Live;
  live.generation = 3;
  ASSERT_EQ(write_node_slot(core, 1, live), CoreStatus::Success);
  // Set directly, so this move logs nothing. The undo still ends at 5, the value in force at the
  // first write.
  core.node_slots.cursor = 6;
  live.generation = 4;
  ASSERT_EQ(write_node_slot(core, 2, live), CoreStatus::Success);
  const auto& undo = core.demand.delta_log.undo;
  ASSERT_EQ(undo.size(), 3u);
  EXPECT_EQ(undo[0].kind, UndoKind::SlotPageAllocated);
  ASSERT_FALSE(undo_to_checkpoint(core.demand.delta_log, 0, core).trapped);
  EXPECT_TRUE(core.node_slots.pages.empty());
  EXPECT_EQ(core.node_slots.cursor, 5u);
}

TEST(UndoLog, DirectoryEntryReplayedOntoASharedTrieKeepsTheEarlierVersion) {
  CoreState core;
  // These inserts bypass write_name, so the log holds just the two writes below, and an undo to 0
  // ends at {2, 2, 2} for key 17 with key 33 gone.
  core.names.insert(1, {1, 1, 1});
  core.names.insert(17, {2, 2, 2});
  ASSERT_EQ(write_name(core, 17, NameEntry{9, 9, 9}), CoreStatus::Success);
  ASSERT_EQ(write_name(core, 33, NameEntry{3, 3, 3}), CoreStatus::Success);
  // Copied after the writes and before the undo: a replay that changed trie nodes in place would
  // take {9, 9, 9} and {3, 3, 3} away from this copy too.
  const Directory<NameEntry> shared = core.names;  // shares every node
  ASSERT_FALSE(undo_to_checkpoint(core.demand.delta_log, 0, core).trapped);
  EXPECT_EQ(*core.names.find(17), (NameEntry{2, 2, 2}));
  EXPECT_EQ(core.names.find(33), nullptr);
  EXPECT_EQ(*core.names.find(1), (NameEntry{1, 1, 1}));
  EXPECT_EQ(*shared.find(17), (NameEntry{9, 9, 9}));
  EXPECT_EQ(*shared.find(33), (NameEntry{3, 3, 3}));
}

TEST(UndoLog, LayoutRecordsComeBackWithTheirStampsOrFree) {
  CoreState core;
  core.demand.delta_log.turn_stamp = 1;
  SeamLayoutRecord r;
  r.state = 0;
  r.generation = 2;
  r.root_width = 640;
  ASSERT_EQ(write_layout_record(core, 70, r), CoreStatus::Success);
  core.demand.delta_log.undo.clear();  // committed
  core.demand.delta_log.first_changes.clear();
  // The old value is saved at a record's first change under a stamp. With the new stamp the next
  // write to record 70 saves width 640, and the one after it saves nothing.
  core.demand.delta_log.turn_stamp = 2;  // the next turn
  SeamLayoutRecord changed = r;
  changed.root_width = 1;
  ASSERT_EQ(write_layout_record(core, 70, changed), CoreStatus::Success);
  changed.root_width = 2;
  ASSERT_EQ(write_layout_record(core, 70, changed), CoreStatus::Success);  // saved once
  // At 64 records to a page, 70 lies on page 1, made in the earlier turn, and 200 on page 3, which
  // this write has to make.
  ASSERT_EQ(write_layout_record(core, 200, changed), CoreStatus::Success);
  EXPECT_EQ(core.demand.delta_log.first_changes.size(), 2u);
  ASSERT_FALSE(undo_to_checkpoint(core.demand.delta_log, 0, core).trapped);
  EXPECT_EQ(core.seam.record(70)->root_width, 640u);
  EXPECT_EQ(core.seam.record(200), nullptr);  // its page was made in the turn
  EXPECT_TRUE(core.demand.delta_log.first_changes.empty());
  EXPECT_EQ(core.demand.delta_log.chunk_elements(), 0u);
}

TEST(UndoLog, SavedCopiesThatAreMissingAnswerInvalidPlan) {
  struct Case {
    const char* name;
    UndoKind kind;
    CoreStatus code;
  };
  const Case cases[] = {
      {"demand record without a saved item", UndoKind::DemandRecord, CoreStatus::InvalidPlan},
      {"layout record with no first change", UndoKind::LayoutRecordSaved, CoreStatus::InvalidPlan},
      {"layout page never made", UndoKind::LayoutPageAllocated, CoreStatus::OutOfBounds},
      {"node page never made", UndoKind::NodePageAllocated, CoreStatus::OutOfBounds},
      {"slot page never made", UndoKind::SlotPageAllocated, CoreStatus::OutOfBounds},
      {"environment entry without an environment", UndoKind::SafeAreaInsets,
       CoreStatus::InvalidPlan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreState core;
    core.graph = std::make_shared<DemandGraph>();
    add_demand_item(*core.graph, DemandOp::Source, {});
    UndoEntry root_font = entry(UndoKind::RootFont);
    // Puts 12 in the high half of the word and 34 in the low half. This entry lies below the
    // failing one, so a replay that went on past the failure would leave a root font other than
    // zero.
    root_font.payload[0] = (std::uint64_t{12} << 32) | 34;
    core.demand.delta_log.undo = {root_font, entry(c.kind), entry(UndoKind::RootFont)};
    const UndoResult r = undo_to_checkpoint(core.demand.delta_log, 0, core);
    EXPECT_TRUE(r.trapped);
    EXPECT_EQ(r.code, c.code);
    // The entry above was replayed; the failing one and those below stay.
    EXPECT_EQ(core.demand.delta_log.undo.size(), 2u);
    EXPECT_EQ(core.seam.root_font, (std::array<std::uint32_t, 2>{0, 0}));
  }
}

TEST(UndoLog, EnvironmentAndFontEntries) {
  CoreState core;
  core.seam.environment.emplace();
  core.seam.environment->tracks_viewport = 1;
  core.seam.environment->safe_area = {1, 2, 3, 4};
  core.seam.environment->viewport = {320, 480};
  EnvironmentMetrics metrics;
  core.seam.environment->block = metrics;
  core.seam.root_font = {16, 20};
  ASSERT_EQ(write_root_font(core, {18, 22}), CoreStatus::Success);
  ASSERT_EQ(write_safe_area(core, {0, 0, 0, 0}), CoreStatus::Success);
  ASSERT_EQ(write_viewport(core, {1, 1}), CoreStatus::Success);
  // Writing no value empties the block, so the undo has to bring back a whole value.
  ASSERT_EQ(write_environment_block(core, std::nullopt), CoreStatus::Success);
  ASSERT_FALSE(undo_to_checkpoint(core.demand.delta_log, 0, core).trapped);
  EXPECT_EQ(core.seam.root_font, (std::array<std::uint32_t, 2>{16, 20}));
  EXPECT_EQ(core.seam.environment->safe_area, (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_EQ(core.seam.environment->viewport, (std::array<float, 2>{320, 480}));
  EXPECT_TRUE(core.seam.environment->block.has_value());
}

}  // namespace
}  // namespace telso
