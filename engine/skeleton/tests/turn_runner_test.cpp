/*
 * Drives run_turn over a fake transaction that logs the steps it is asked for, so the outcome of a
 * turn can be compared as an exact list of names. A good turn logs the opening steps, demand and
 * layout, then the commit; a failed one breaks off where it failed and goes on with the undo.
 * Turns refused at the door log at most the attempt to set a mark. The fake's script has to be
 * arranged before the turn is run, and the cases then check the result, the steps, the turn
 * counter and the busy flag together.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engine/core-plan/run_turn.h"
#include "engine/skeleton/fakes/fake_core.h"

namespace telso {
namespace {

using fakes::FakeCore;
using Steps = std::vector<std::string>;

// These come before the body. The body logs nothing itself, so in a good turn run_demand_phases
// follows directly.
const Steps kOpen = {"push_journal_mark", "poll_deferred_task", "capture_demand_checkpoint",
                     "open_layout_turn"};
// The outcome is recorded after commit_turn but before the layout and demand results go out, so a
// journal that cannot close can still turn the commit into an undo.
const Steps kCommit = {
    "commit_turn",           "record_turn_outcome", "commit_layout_turn", "publish_demand_results",
    "move_committed_demand", "rollback_journal",    "journal_checked_end"};
// Here the outcome is recorded last, after the journal has been rolled back, while a commit
// records it before its rollback_journal.
const Steps kUndo = {"undo_to_checkpoint", "rollback_layout_turn", "rollback_journal",
                     "record_turn_outcome"};

Steps join(std::initializer_list<Steps> parts) {
  Steps out;
  for (const Steps& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Fixture {
  CoreState core;
  FakeCore* fake;
  bool body_ran = false;
  Fixture() {
    auto f = std::make_unique<FakeCore>();
    // The pointer is taken before the move, which leaves f empty. The core owns the fake from then
    // on, so fake is valid as long as core.transaction is not replaced.
    fake = f.get();
    core.transaction = std::move(f);
  }
  // The body returns its output even when it traps, so a trap is seen to beat a complete output.
  // The 3 is there to be recognised in the result.
  TurnResult run(std::optional<CoreStatus> trap = std::nullopt) {
    return run_turn(core, TurnScope::unscoped(), make_turn_body([this, trap](CoreCallContext& c) {
                      body_ran = true;
                      EXPECT_TRUE(c.core.busy);
                      if (trap) c.set_trap(*trap);
                      TurnOutput out;
                      out.settled_bindings = 3;
                      return out;
                    }));
  }
};

TEST(RunTurn, CommitsInStepOrderAndCountsTheTurn) {
  Fixture f;
  // Starting at 41 shows that the number given to the commit is the next one, 42, and that the
  // same number is stored afterwards.
  f.core.plan_state->turn_counter = 41;
  TurnResult r = f.run();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->settled_bindings, 3u);
  EXPECT_EQ(f.fake->steps, join({kOpen, {"run_demand_phases", "settle_layout"}, kCommit}));
  EXPECT_EQ(f.fake->committed_turn_number, 42u);
  EXPECT_EQ(f.core.plan_state->turn_counter, 42u);
  EXPECT_EQ(f.fake->closed_with, std::vector<CoreStatus>{CoreStatus::Success});
  EXPECT_FALSE(f.core.busy);
}

TEST(RunTurn, CommitWithoutChangeKeepsThePlanState) {
  Fixture f;
  f.fake->script.commit.changed = false;
  // Holding the earlier state lets the test see that no new one was put in its place: the turn
  // succeeds, yet the counter stays 0.
  auto before = f.core.plan_state;
  ASSERT_TRUE(f.run().ok());
  EXPECT_EQ(f.core.plan_state, before);
  EXPECT_EQ(f.core.plan_state->turn_counter, 0u);
}

// The arrange member is a plain function pointer, so the lambdas given for it cannot capture
// anything.
struct FailureCase {
  const char* name;
  void (*arrange)(FakeCore::Script&);
  std::optional<CoreStatus> trap;
  Steps steps;
  const char* error;
};

TEST(RunTurn, FailuresAreUndoneInStepOrder) {
  const FailureCase cases[] = {
      {"trap in the body", [](FakeCore::Script&) {}, CoreStatus::TypeMismatch, join({kOpen, kUndo}),
       "Refused(Fault(TypeMismatch))"},
      {"demand refuses", [](FakeCore::Script& s) { s.demand = CoreStatus::CycleDetected; },
       std::nullopt, join({kOpen, {"run_demand_phases"}, kUndo}), "Refused(Fault(CycleDetected))"},
      {"layout refuses",
       [](FakeCore::Script& s) { s.layout = layout_refused(LayoutRefusalReason::Leaf); },
       std::nullopt, join({kOpen, {"run_demand_phases", "settle_layout"}, kUndo}),
       "Refused(Fault(LayoutRefused(Leaf)))"},
      {"commit refuses",
       [](FakeCore::Script& s) {
         s.commit = {CoreStatus::StaleSlot, false};
       },
       std::nullopt, join({kOpen, {"run_demand_phases", "settle_layout", "commit_turn"}, kUndo}),
       "Refused(Fault(StaleSlot))"},
      {"journal full at close",
       [](FakeCore::Script& s) {
         // The list of closes is used up one by one. The first close, of the commit, fails; the
         // close of the undone turn then succeeds. That is why record_turn_outcome appears twice
         // and the turn is merely refused.
         s.closes = {JournalCloseFailure{JournalCloseFailure::Kind::Full}};
       },
       std::nullopt,
       join({kOpen,
             {"run_demand_phases", "settle_layout", "commit_turn", "record_turn_outcome"},
             kUndo}),
       "Refused(Fault(ResourceExhausted))"},
      {"scope stale at close",
       [](FakeCore::Script& s) {
         s.closes = {JournalCloseFailure{JournalCloseFailure::Kind::Scope, 2}};
       },
       std::nullopt,
       join({kOpen,
             {"run_demand_phases", "settle_layout", "commit_turn", "record_turn_outcome"},
             kUndo}),
       "Refused(Fault(StaleScope))"},
      {"undo fails: its code wins",
       [](FakeCore::Script& s) { s.undo = CoreStatus::MalformedRecord; }, CoreStatus::DivByZero,
       join({kOpen, kUndo}), "Refused(Fault(MalformedRecord))"},
      {"failed turn cannot be closed: journal full",
       [](FakeCore::Script& s) {
         // The body has trapped, so the first close is already that of the failed turn. Its
         // failure replaces the trap's error, and the answer is no longer a refusal but
         // ResourceExhausted.
         s.closes = {JournalCloseFailure{JournalCloseFailure::Kind::Full}};
       },
       CoreStatus::DivByZero, join({kOpen, kUndo}), "ResourceExhausted"},
      {"failed turn cannot be closed: scope",
       [](FakeCore::Script& s) {
         // The same scope failure that reads as StaleScope when a commit is closed reads as
         // WrongSequence at the door when a failed turn is closed.
         s.closes = {JournalCloseFailure{JournalCloseFailure::Kind::Scope, 4}};
       },
       CoreStatus::DivByZero, join({kOpen, kUndo}), "Door(WrongSequence)"},
  };
  // Whatever the cause, the counter must stay and the core must be free for the next turn. When
  // the undo itself fails, its code is reported in place of the trap's, and the remaining undo
  // steps still run.
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.arrange(f.fake->script);
    const std::uint64_t turns = f.core.plan_state->turn_counter;
    TurnResult r = f.run(c.trap);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(turn_error_debug(r.error()), c.error);
    EXPECT_EQ(f.fake->steps, c.steps);
    EXPECT_EQ(f.core.plan_state->turn_counter, turns);
    EXPECT_FALSE(f.core.busy);
  }
}

TEST(RunTurn, RefusalsAtTheDoorChangeNothingAndDropTheBody) {
  struct DoorCase {
    const char* name;
    void (*arrange)(Fixture&);
    Steps steps;
    const char* error;
  };
  const DoorCase cases[] = {
      {"busy", [](Fixture& f) { f.core.busy = true; }, {}, "Door(Busy)"},
      {"phase open",
       [](Fixture& f) { f.core.demand.phase_permit = 1; },
       {},
       "Refused(Fault(InvalidPhase))"},
      {"turn counter at its maximum",
       [](Fixture& f) {
         // The next number would wrap round to 0, so the turn is refused before any step.
         f.core.plan_state->turn_counter = std::numeric_limits<std::uint64_t>::max();
       },
       {},
       "ResourceExhausted"},
      {"mark refused",
       [](Fixture& f) { f.fake->script.mark_depth = std::nullopt; },
       {"push_journal_mark"},
       "ResourceExhausted"},
  };
  for (const DoorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.arrange(f);
    // The busy flag is compared with its value before the call: a core that was busy must stay so,
    // because the flag belongs to the turn already running.
    const bool busy = f.core.busy;
    TurnResult r = f.run();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(turn_error_debug(r.error()), c.error);
    EXPECT_EQ(f.fake->steps, c.steps);
    EXPECT_FALSE(f.body_ran);
    EXPECT_EQ(f.core.busy, busy);
  }
}

// A later trap does not overwrite an earlier one, and the journal is closed with the same code
// that the caller gets.
TEST(RunTurn, TheFirstTrapWins) {
  Fixture f;
  TurnResult r = run_turn(f.core, TurnScope::unscoped(), make_turn_body([](CoreCallContext& c) {
                            c.set_trap(CoreStatus::OutOfBounds);
                            c.set_trap(CoreStatus::DivByZero);
                            return TurnOutput{};
                          }));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), TurnError::refused(CoreStatus::OutOfBounds));
  EXPECT_EQ(f.fake->closed_with, std::vector<CoreStatus>{CoreStatus::OutOfBounds});
}

}  // namespace
}  // namespace telso
