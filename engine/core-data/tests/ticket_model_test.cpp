// Random turns against a small model of the book's tickets: what is in
// flight, which ticket each resource waits for, and the journal's notes.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "engine/core-data/src/session_data_book.h"
#include "engine/core-data/tests/book_plan.h"
#include "engine/core-data/tests/work_pool.h"

namespace telso {
namespace {

using testing::BookPlan;
using testing::CountingWorkPool;

struct Model {
  std::uint64_t next = 1;
  std::map<std::uint64_t, std::uint32_t> in_flight;    // ticket -> resource
  std::map<std::uint32_t, std::uint64_t> waiting_for;  // resource -> ticket
  std::set<std::uint64_t> retired;
  JournalNotes notes;
};

TEST(TicketModel, RandomTurnsDeliveriesAndCancellations) {
  constexpr std::uint32_t kResources = 3;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    BookPlan b;
    DataBookParts parts;
    SharedPlan plan = b.shared();
    parts.plan = plan;
    parts.resources.resize(kResources);
    auto book = std::make_unique<SessionDataBook>(std::move(parts));
    CountingWorkPool pool;
    Model model;
    std::map<std::uint64_t, WorkItem> sent;  // every admitted work, by ticket
    std::mt19937 random(seed);

    for (int step = 0; step < 200; ++step) {
      switch (random() % 4) {
        case 0:
        case 1: {  // a turn: prepare, then commit or roll back
          TurnRequests requests;
          for (std::uint32_t r = 0; r < kResources; ++r) {
            if (random() % 2 == 0) continue;
            requests.emplace(r, NewRequest{{Value::number(random() % 5)},
                                           "r",
                                           app_call_work("r", "app", {}),
                                           false,
                                           false});
          }
          bool commit = random() % 3 != 0;
          // The pool's records belong to the turn's core, which a rollback
          // restores with everything else.
          CountingWorkPool before = pool;
          auto work = book->prepare_work(*plan, pool, nullptr, requests);
          ASSERT_TRUE(work.ok());
          if (!commit) {  // rolled back: the prepared work is dropped
            pool = before;
            break;
          }
          book->complete_work(std::move(work).value(), step);
          for (const auto& [r, request] : requests) {
            auto old = model.waiting_for.find(r);
            if (old != model.waiting_for.end()) {
              model.in_flight.erase(old->second);
              model.retired.insert(old->second);
              model.notes.cancelled.push_back(old->second);
            }
            model.notes.issued.push_back(model.next);
            model.in_flight[model.next] = r;
            model.waiting_for[r] = model.next;
            ++model.next;
          }
          for (OutgoingCall& call : book->take_outgoing_calls()) sent[call.work.ticket] = call.work;
          book->take_cancelled_tickets();
          break;
        }
        case 2: {  // an answer for a ticket in flight, or a late one
          if (sent.empty()) break;
          auto it = sent.begin();
          std::advance(it, random() % sent.size());
          WorkItem work = it->second;
          bool in_flight = model.in_flight.count(work.ticket) != 0;
          EXPECT_EQ(book->classify_ticket(work),
                    in_flight ? TicketClass::Admitted : TicketClass::Retired);
          book->settle_ticket(work, Value::number(1), std::nullopt);
          if (in_flight) {
            model.waiting_for.erase(model.in_flight[work.ticket]);
            model.in_flight.erase(work.ticket);
            model.retired.insert(work.ticket);
          }
          book->clear_due_entries();
          break;
        }
        case 3:  // a journal entry takes the notes
          EXPECT_EQ(book->take_journal_notes(), model.notes);
          model.notes = {};
          break;
      }
      ASSERT_EQ(book->next_ticket().next, model.next) << "seed " << seed << " step " << step;
      ASSERT_EQ(book->in_flight_count(), model.in_flight.size());
      for (std::uint64_t ticket : model.retired) {
        ASSERT_EQ(book->classify_ticket(sent.at(ticket)), TicketClass::Retired);
      }
      EXPECT_EQ(book->classify_ticket(with_ticket(WorkItem{}, model.next)), TicketClass::Unknown);
    }
  }
}

}  // namespace
}  // namespace telso
