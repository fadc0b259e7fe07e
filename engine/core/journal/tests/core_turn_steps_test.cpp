/*
 * Tests the steps that run_turn drives around a body, with a recording layout driver in place of a
 * real one. Some tests call a single step and check the seam's marks, the dirty flag and the
 * driver's calls. The others run whole turns and check the demand logs, journal, outputs and scene
 * version after a commit, a refusal at commit or a refusal before the body runs.
 */
#include "engine/core/journal/core_turn_steps.h"

#include <gtest/gtest.h>

#include "engine/core-plan/run_turn.h"
#include "engine/core/journal/undo_log.h"
#include "engine/skeleton/fakes/fake_layout_hooks.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"


namespace telso {
namespace {

using Op = LayoutDriver::Op;

// A primary record; only its identity matters.
struct Marker final : Typed {
  TypeTag type_tag() const override { return TypeTag::of<Marker>(); }
};

// A body write that publishes node `index`: its slot goes live and its
// primary record is set.
void publish_node(CoreState& core, std::uint32_t index) {
  ASSERT_EQ(write_node_slot(core, index, NodeSlot{NodeSlot::State::Live, 0, 0, 1, 0xFFFFFFFF, 0}),
            CoreStatus::Success);
  core.demand.records.push_back({8, CoreId{index, 1}, std::make_shared<Marker>(), {}});
}

// The raw pointers are taken before ownership moves into the core and stay usable while the core
// holds those objects. Without a driver the pointer stays null, so calls must not be used then.
struct Steps {
  CoreState core;
  fakes::RecordingLayoutDriver* driver = nullptr;
  CoreTurnSteps* steps = nullptr;
  explicit Steps(bool with_driver = true) {
    auto s = std::make_unique<CoreTurnSteps>(core);
    steps = s.get();
    core.transaction = std::move(s);
    if (with_driver) {
      auto d = std::make_unique<fakes::RecordingLayoutDriver>();
      driver = d.get();
      core.layout.driver = std::move(d);
      core.layout.typography = std::make_shared<TypographyCell>();
    }
  }
  template <typename F>
  TurnResult turn(F body) {
    return run_turn(core, TurnScope::unscoped(), make_turn_body([body](CoreCallContext& c) {
                      body(c);
                      return TurnOutput{};
                    }));
  }
  int calls(Op op) const {
    return static_cast<int>(std::count(driver->calls.begin(), driver->calls.end(), op));
  }
};

// Settling flushes only when the seam is dirty. A clean seam succeeds without a call to the
// driver, and a dirty one with no driver is an InvalidPlan.
TEST(CoreTurnSteps, SettleLayout) {
  Steps clean;
  EXPECT_EQ(clean.steps->settle_layout(), CoreStatus::Success);
  EXPECT_EQ(clean.calls(Op::Flush), 0);

  Steps no_driver(false);
  no_driver.core.seam.dirty = true;
  EXPECT_EQ(no_driver.steps->settle_layout(), CoreStatus::InvalidPlan);

  Steps refused;
  refused.core.seam.dirty = true;
  // The 7 is the driver's own code and comes back unchanged as the status.
  refused.driver->flush_result = {1, 7, {}};
  EXPECT_EQ(refused.steps->settle_layout(), static_cast<CoreStatus>(7));
  EXPECT_TRUE(refused.core.seam.dirty);  // stays set on an error

  Steps flushed;
  flushed.core.seam.dirty = true;
  NodeLayoutRecord reported;
  reported.index = 5;
  reported.generation = 2;
  reported.width = 640;
  flushed.driver->flush_reports = {reported};
  // With the turn stamp set, the reported result goes through the undo log, so a rollback could
  // take it back.
  flushed.core.demand.delta_log.turn_stamp = 1;  // inside a turn
  EXPECT_EQ(flushed.steps->settle_layout(), CoreStatus::Success);
  EXPECT_FALSE(flushed.core.seam.dirty);
  ASSERT_NE(flushed.core.seam.record(5), nullptr);
  EXPECT_EQ(flushed.core.seam.record(5)->last_result.width, 640);
  EXPECT_EQ(flushed.core.demand.delta_log.undo.size(), 2u);  // the page and the record
}

// Runs the same sequence for both endings. The driver needs three calls to close and two to roll
// back, so the call counts show that the step repeats until the driver is done and never mixes the
// two operations.
TEST(CoreTurnSteps, LayoutTurnsClearMarksAndRunTheDriverUntilDone) {
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    Steps t;
    t.driver->close_steps = 3;
    t.driver->rollback_steps = 2;
    t.core.seam.marks = {1, 2};
    t.core.seam.dirty = true;
    t.steps->open_layout_turn();
    EXPECT_EQ(t.core.seam.marks, (std::vector<std::uint32_t>{kNoMark, kNoMark}));
    EXPECT_FALSE(t.core.seam.dirty);
    EXPECT_EQ(t.calls(Op::OpenSession), 1);
    // Set again because opening has just cleared them; otherwise the last checks would pass
    // without the commit or rollback doing anything.
    t.core.seam.marks = {3, 4};
    t.core.seam.dirty = true;
    if (commit) {
      t.steps->commit_layout_turn();
    } else {
      t.steps->rollback_layout_turn();
    }
    EXPECT_EQ(t.core.seam.marks, (std::vector<std::uint32_t>{kNoMark, kNoMark}));
    EXPECT_FALSE(t.core.seam.dirty);
    EXPECT_EQ(t.calls(Op::CloseSession), commit ? 3 : 0);
    EXPECT_EQ(t.calls(Op::RollbackSession), commit ? 0 : 2);
  }
}

// The first session needs two steps and the second one. Turns 1 and 2 go to the first, which is
// then dropped, and turn 3 finishes the second, so old sessions are worked off in order at a
// bounded cost per turn.
TEST(CoreTurnSteps, OneRetiredSessionIsSteppedPerTurn) {
  Steps t;
  auto first = std::make_unique<fakes::FakeRetiredLayoutSession>();
  auto second = std::make_unique<fakes::FakeRetiredLayoutSession>();
  first->steps_left = 2;
  second->steps_left = 1;
  auto* a = first.get();
  auto* b = second.get();
  t.core.layout.retired.push_back(std::move(first));
  t.core.layout.retired.push_back(std::move(second));
  ASSERT_TRUE(t.turn([](CoreCallContext&) {}).ok());
  EXPECT_EQ(a->steps, 1);
  EXPECT_EQ(b->steps, 0);
  ASSERT_TRUE(t.turn([](CoreCallContext&) {}).ok());
  ASSERT_EQ(t.core.layout.retired.size(), 1u);  // the first finished and went
  EXPECT_EQ(b->steps, 0);
  ASSERT_TRUE(t.turn([](CoreCallContext&) {}).ok());
  EXPECT_TRUE(t.core.layout.retired.empty());
  // The emptied vector gives back its storage too, not only its elements.
  EXPECT_EQ(t.core.layout.retired.capacity(), 0u);
}

TEST(CoreTurnSteps, ACommitRefusalLeavesTheLogsAtTheCheckpointAndClosesTheEntry) {
  Steps t;
  // Two records exist before the turn and the body raises the count to five. Rolling back must
  // return to two, the count at the checkpoint, and not clear the log.
  t.core.demand.records.resize(2);
  const TurnResult r = t.turn([](CoreCallContext& c) {
    c.core.demand.records.resize(5);
    // A batch recorded against a version the scene no longer has.
    SpliceBatch stale;
    // The scene is still at version 0, as no turn has committed, so a base of 4 cannot match.
    stale.base_version = 4;
    stale.operations.push_back(SpliceReplace{{CoreId{1, 1}}, 0, 0});
    c.core.demand.splice_batches.push_back(std::move(stale));
    c.core.demand.emitted.push_back(1);
    // Written directly to the seam during the body, so it shows that the undo log is replayed: the
    // font must be back at {0, 0}.
    ASSERT_EQ(write_root_font(c.core, {3, 4}), CoreStatus::Success);
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, static_cast<std::uint8_t>(CoreStatus::StaleBase));
  EXPECT_EQ(t.core.demand.records.size(), 2u);
  EXPECT_TRUE(t.core.demand.emitted.empty());
  EXPECT_TRUE(t.core.demand.delta_log.undo.empty());
  EXPECT_EQ(t.core.seam.root_font, (std::array<std::uint32_t, 2>{0, 0}));
  ASSERT_EQ(t.core.journal.entries.size(), 1u);
  // A refused turn still uses a journal entry, which is closed with the refusal's status.
  EXPECT_EQ(t.core.journal.entries[0].status, CoreStatus::StaleBase);
  EXPECT_EQ(t.core.last_failed_entry, 1u);
  EXPECT_TRUE(t.core.outputs.empty());
}

TEST(CoreTurnSteps, CommittedTurnsHandOnTheirOutputsAndTrimTheUndoLog) {
  Steps t;
  ASSERT_TRUE(t.turn([](CoreCallContext& c) {
                 // Gives the commit something to publish, which takes the scene's version from 0
                 // to 1.
                 publish_node(c.core, 2);
                 for (std::uint32_t i = 0; i < 1000; ++i)
                   ASSERT_EQ(write_root_font(c.core, {i, i}), CoreStatus::Success);
                 c.core.demand.emitted = {7, 8};
                 c.core.demand.carried = {9};
               }).ok());
  // The thousand font writes grow the undo log well past this. Trimming after the commit keeps one
  // large turn from holding its memory for good.
  EXPECT_EQ(t.core.demand.delta_log.undo.capacity(), 546u);
  EXPECT_EQ(t.core.outputs, (std::vector<std::uint64_t>{7, 8}));
  EXPECT_EQ(t.core.carried, (std::vector<std::uint64_t>{9}));
  // Carried values are moved out of the demand into the core, so the next turn does not hand them
  // on again.
  EXPECT_TRUE(t.core.demand.carried.empty());
  EXPECT_EQ(t.core.scene.version, 1u);
  EXPECT_EQ(t.core.journal.committed_length, 1u);

  // A commit that changed nothing keeps the scene's version.
  ASSERT_TRUE(t.turn([](CoreCallContext&) {}).ok());
  EXPECT_EQ(t.core.scene.version, 1u);
  // The journal counts each committed turn, including one that published nothing, so its length
  // and the scene's version may drift apart.
  EXPECT_EQ(t.core.journal.committed_length, 2u);
}

// The permit is checked before the turn opens. Unlike a refusal at commit, the body never runs and
// no journal entry is made.
TEST(CoreTurnSteps, APhasePermitRefusesTheTurnAtTheDoor) {
  Steps t;
  t.core.demand.phase_permit = 1;
  bool ran = false;
  const TurnResult r = t.turn([&ran](CoreCallContext&) { ran = true; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, TurnError::Kind::Refused);
  EXPECT_EQ(r.error().code, static_cast<std::uint8_t>(CoreStatus::InvalidPhase));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(t.core.journal.entries.empty());
}

}  // namespace
}  // namespace telso
