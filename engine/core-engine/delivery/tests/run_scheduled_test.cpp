// Draining scheduled work after a completion: due order, the item limit,
// stopping at another kind or a later time, holding failed mutations, and
// reporting only the slots that really changed.
#include "engine/core-engine/delivery/run_scheduled.h"

#include <gtest/gtest.h>

#include "engine/core-data/src/session_data_book.h"
#include "engine/core-data/tests/book_plan.h"
#include "engine/skeleton/fakes/fake_scheduled_host.h"

namespace telso {
namespace {

using Item = fakes::FakeScheduledHost::Item;

// The raw numbers stored in DueEntry::kind. The drain runs the first two and stops at the third.
constexpr std::int64_t kContinuation = 0, kMutation = 1, kTimer = 2;

// Rows 0 and 1 are both armed and share slot 5, which starts at 1, so one continuation can undo
// the other's write. Slot 9 is their pending slot.
struct Fixture {
  Fixture() {
    DataBookParts parts;
    parts.plan = b.shared();
    parts.mutations.resize(1);
    book = std::make_unique<SessionDataBook>(std::move(parts));
    host.rows[0] = ContinuationRow{true, {5}, 9};
    host.rows[1] = ContinuationRow{true, {5, 6}, 9};
    host.slots[5] = Value::number(1);
  }
  // The default clock of 10 lies past the due times used in these tests, so time stops a drain
  // only where a test passes its own clock.
  support::Result<ScheduledOutcome, TurnRefusal> run(double clock = 10) {
    return run_scheduled(host, *book, 1, completion, clock);
  }

  testing::BookPlan b;
  std::unique_ptr<SessionDataBook> book;
  fakes::FakeScheduledHost host;
  // Reports slot 3 as committed without writing it to the host.
  CompletionTurn completion = [] { return std::vector<std::uint32_t>{3}; };
};

// Slot 5 goes from 1 to 2 and back to 1. The second item notes slot 5 again while it holds 2, so
// the slot is dropped from the result only because the first note, 1, is kept.
TEST(RunScheduled, ReportsOnlySlotsThatReallyChanged) {
  Fixture f;
  f.host.due.push_back(Item{{1, kContinuation, 0}, {{5, Value::number(2)}}, {}});
  f.host.due.push_back(
      Item{{2, kContinuation, 1}, {{5, Value::number(1)}, {6, Value::number(4)}}, {}});
  f.host.due.push_back(Item{{3, kContinuation, 1}, {{6, Value::number(5)}}, {}});
  auto ran = f.run();
  ASSERT_TRUE(ran.ok());
  // Slot 5 was set and set back; slot 6 was written twice; slot 3 is the
  // completion's, which no snapshot holds.
  EXPECT_EQ(ran->changed, (std::vector<std::uint32_t>{3, 6}));
  EXPECT_FALSE(ran->first_failure.has_value());
}

TEST(RunScheduled, StopsAtAnotherKindOrALaterTime) {
  Fixture f;
  // The timer is due at the same time but stands first, so the continuation behind it must not
  // run.
  f.host.due.push_back(Item{{1, kTimer, 0}, {}, {}});
  f.host.due.push_back(Item{{1, kContinuation, 0}, {{5, Value::number(2)}}, {}});
  ASSERT_TRUE(f.run().ok());
  EXPECT_EQ(f.host.runs, 0u);

  // With the timer gone, the same continuation is tried on both sides of its due time.
  f.host.due.pop_front();
  ASSERT_TRUE(f.run(0.5).ok());  // due at 1, the clock at 0.5
  EXPECT_EQ(f.host.runs, 0u);
  ASSERT_TRUE(f.run(1).ok());
  EXPECT_EQ(f.host.runs, 1u);
}

TEST(RunScheduled, RunsAtMostTheLimitAndLeavesTheRestDue) {
  Fixture f;
  // The count must exceed kScheduledItemLimit, or the drain would end for lack of items and the
  // subtraction below would mean nothing.
  for (int i = 0; i < 5000; ++i) f.host.due.push_back(Item{{1, kContinuation, 0}, {}, {}});
  ASSERT_TRUE(f.run().ok());
  EXPECT_EQ(f.host.runs, kScheduledItemLimit);
  EXPECT_EQ(f.host.due.size(), 5000 - kScheduledItemLimit);
}

TEST(RunScheduled, AFailedMutationIsHeldUntilTheEndAndTheNextItemRuns) {
  Fixture f;
  // Makes mutation 0 due in the book itself, apart from the fake host's queue, so the hold and its
  // release can be observed there.
  f.book->set_mutation_ready(0, true, 0);
  f.host.due.push_back(Item{{1, kMutation, 0}, {}, TurnError::refused(CoreStatus::InvalidPlan)});
  // A second failure of another kind shows that first_failure keeps the earlier one.
  f.host.due.push_back(Item{{2, kMutation, 0}, {}, TurnError::exhausted()});
  f.host.due.push_back(Item{{3, kContinuation, 0}, {{5, Value::number(7)}}, {}});
  auto ran = f.run();
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(f.host.runs, 3u);
  ASSERT_TRUE(ran->first_failure.has_value());
  EXPECT_EQ(ran->first_failure->kind, DueWorkKind::Mutation);
  EXPECT_EQ(ran->first_failure->refusal,
            (TurnRefusal{2, static_cast<std::uint8_t>(CoreStatus::InvalidPlan)}));
  EXPECT_EQ(ran->changed, (std::vector<std::uint32_t>{3, 5}));
  // Released at the end: due again, and not held.
  EXPECT_EQ(f.book->next_due_data_work(1e9), (DueEntry{0, kDueReady, 0}));
  // Releasing answers false when nothing is held, which proves the drain had already released it.
  EXPECT_FALSE(f.book->hold_due_item(0, false));
}

// The completion's own refusal comes back unchanged, and the due continuation stays unrun.
TEST(RunScheduled, AFailedCompletionRunsNothing) {
  Fixture f;
  f.host.due.push_back(Item{{1, kContinuation, 0}, {}, {}});
  f.completion = [] { return support::Err{TurnRefusal{0, 2}}; };
  auto ran = f.run();
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.error(), (TurnRefusal{0, 2}));
  EXPECT_EQ(f.host.runs, 0u);
}

// A due continuation whose row is unarmed breaks an invariant between host and schedule, so the
// drain aborts instead of returning an error. The message is matched to tell this check from
// others.
TEST(RunScheduled, AnUnarmedContinuationIsADefect) {
  Fixture f;
  f.host.rows[0].armed = false;
  f.host.due.push_back(Item{{1, kContinuation, 0}, {}, {}});
  EXPECT_DEATH((void)f.run(), "armed continuation");
}

}  // namespace
}  // namespace telso
