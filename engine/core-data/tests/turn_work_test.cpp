// The book's two-phase work through the real turn runner: work prepared last
// in a committed turn's body is completed after it; a rolled-back turn's work
// is dropped and its ticket numbers are issued again.
#include <gtest/gtest.h>

#include "engine/core-data/src/session_data_book.h"
#include "engine/core-data/tests/book_plan.h"
#include "engine/core-data/tests/work_pool.h"
#include "engine/core-plan/run_turn.h"
#include "engine/skeleton/fakes/fake_core.h"

namespace telso {
namespace {

using testing::BookPlan;
using testing::CountingWorkPool;

struct TurnFixture {
  TurnFixture() {
    auto fake = std::make_unique<fakes::FakeCore>();
    core.transaction = std::move(fake);
    DataBookParts parts;
    parts.plan = b.shared();
    plan = parts.plan;
    parts.resources.resize(1);
    book = std::make_unique<SessionDataBook>(std::move(parts));
  }

  // One turn asking resource 0 for `id`; the session's outcome step
  // completes the work only when the turn committed.
  bool turn(double id, bool trap) {
    TurnResult result = run_turn(
        core, TurnScope::unscoped(), make_turn_body([&](CoreCallContext& context) {
          TurnOutput out;
          TurnRequests requests;
          requests.emplace(
              0, NewRequest{{Value::number(id)}, "r", app_call_work("r", "app", {}), false, false});
          auto work = book->prepare_work(*plan, pool, nullptr, std::move(requests));
          EXPECT_TRUE(work.ok());
          out.prepared_work = std::move(work).value();
          if (trap) context.set_trap(CoreStatus::InvalidPlan);
          return out;
        }));
    if (!result.ok()) return false;
    book->complete_work(std::move(result->prepared_work), 0);
    book->clear_due_entries();
    return true;
  }

  BookPlan b;
  SharedPlan plan;
  CoreState core;
  CountingWorkPool pool;
  std::unique_ptr<SessionDataBook> book;
};

TEST(BookInTurns, RolledBackTurnsIssueTheirNumbersAgain) {
  TurnFixture f;
  EXPECT_FALSE(f.turn(1, true));
  EXPECT_EQ(f.book->next_ticket().next, 1u);
  EXPECT_TRUE(f.book->take_outgoing_calls().empty());
  EXPECT_TRUE(f.book->take_journal_notes().empty());

  ASSERT_TRUE(f.turn(1, false));
  auto calls = f.book->take_outgoing_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].work.ticket, 1u);
  EXPECT_EQ(f.book->classify_ticket(calls[0].work), TicketClass::Admitted);
  EXPECT_EQ(f.book->take_journal_notes(), (JournalNotes{{1}, {}}));
}

}  // namespace
}  // namespace telso
