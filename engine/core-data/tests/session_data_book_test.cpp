/*
 * These tests drive a session data book through the life of a turn's work. The work is prepared
 * from a turn's requests, which can still fail or be dropped, and completing it issues tickets and
 * queues fetches, calls, cancellations and journal notes for the caller to take. Settling a ticket
 * later ends it and records the outcome. Other tests cover the account, host facts, due times of
 * mutations and polls, and state encoding. The last suite asks a real book and a fake one the same
 * questions through their common interface.
 */
#include "engine/core-data/src/session_data_book.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "engine/core-data/src/kept_rows.h"
#include "engine/core-data/tests/book_plan.h"
#include "engine/core-data/tests/work_pool.h"
#include "engine/skeleton/fakes/fake_data_book.h"

namespace telso {
namespace {

using testing::BookPlan;
using testing::CountingWorkPool;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The id is both the request's key argument and part of its URL, so two ids give two different
// requests. Since std::to_string formats a double with six decimals, id 1 ends the URL in
// 1.000000.
NewRequest fetch_request(double id) {
  HttpRequest http{"GET", "https://example.test/items?id=" + std::to_string(id), {}, {}};
  return NewRequest{{Value::number(id)}, "items", http, false, false};
}

// The work here is an application call, so a committed request shows up in the outgoing calls and
// not in the fetches.
NewRequest call_request(double id) {
  return NewRequest{
      {Value::number(id)}, "profile", app_call_work("profile", "app", {}), false, false};
}

// A book over the test plan: resource 0 is keepable and fetched, resource 1
// an application call, resource 2 the account.
struct Fixture {
  // The account resource is added before the plan is shared, so the shared plan contains it. The
  // tests then adjust parts as needed and call book() afterwards, since a book is built from the
  // parts as they are at that moment.
  Fixture() {
    account = b.resource("account", "telsoAccount", b.text_type, false);
    parts.plan = b.shared();
    // One entry for each plan resource, the account at index 2 included. The indices must line up
    // with the plan, because requests name resources by number.
    parts.resources.resize(3);
    parts.resources[0].name = "items";
    parts.resources[0].source = "items";
    parts.resources[0].fetch = b.fetch;
    parts.resources[0].value_type = b.items;
    parts.resources[1].name = "profile";
    parts.resources[2].source = "telsoAccount";
    parts.member_slot_base = 10;
  }
  // The parts stay with the fixture, so a test can call this twice and get two separate books of
  // the same setup.
  std::unique_ptr<SessionDataBook> book() { return std::make_unique<SessionDataBook>(parts); }

  BookPlan b;
  std::uint32_t account = 0;
  DataBookParts parts;
};

// One committed turn asking `requests`.
void commit(DataBook& book, const Plan& plan, WorkRecordPool& pool, TurnRequests requests,
            std::unique_ptr<StagedMutations> staged = nullptr) {
  // Runs both halves of a turn. If preparation fails, the ASSERT leaves only this helper and the
  // calling test continues without committed work.
  auto work = book.prepare_work(plan, pool, std::move(staged), std::move(requests));
  ASSERT_TRUE(work.ok());
  book.complete_work(std::move(work).value(), 0);
}

TEST(SessionDataBook, MemberSlotsAndAccount) {
  Fixture f;
  auto book = f.book();
  // With the slot base of 10, 21 equals 10 + 2 * 4 + 3. For resource 0x40000000, the product with
  // 4 is already 2^32, which does not fit a 32-bit slot, and the answer is none.
  EXPECT_EQ(book->member_slot(2, 3), 21u);
  EXPECT_EQ(book->member_slot(0x40000000, 0), std::nullopt);

  // Asking in this form must not create an identity, so the account is still absent afterwards and
  // the value noted next has nowhere to go.
  EXPECT_EQ(book->account_identity_if_created(), "");
  book->note_account_value(2, Value::number(5));
  EXPECT_FALSE(book->account().has_value());
  // The first call creates the identity: 32 lowercase hexadecimal digits. Later calls on the same
  // book repeat it, while another book built from the same parts gets a different one.
  std::string identity = book->account_identity();
  ASSERT_EQ(identity.size(), 32u);
  EXPECT_EQ(identity.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(book->account_identity(), identity);
  EXPECT_EQ(book->account_identity_if_created(), identity);
  EXPECT_NE(f.book()->account_identity(), identity);

  book->note_account_value(0, Value::number(1));  // not the account's source
  // This also shows that the value noted before the identity existed was not kept for later.
  EXPECT_FALSE(book->account()->value.has_value());
  book->note_account_value(2, Value::number(5));
  ASSERT_TRUE(book->account()->value.has_value());
  EXPECT_TRUE(value_eq(*book->account()->value, Value::number(5)));
}

// An update answers the facts it replaced, or nothing if they were equal. A book without a
// registry for some facts ignores updates to them and has no facts to show.
TEST(SessionDataBook, FactsUpdatesAnswerThePreviousFacts) {
  Fixture f;
  auto without = f.book();
  EXPECT_EQ(without->update_host_facts(default_environment()), std::nullopt);
  EXPECT_EQ(without->swap_page_facts(PageFacts{}), std::nullopt);
  EXPECT_EQ(without->update_terminal_facts(TerminalFacts{}), std::nullopt);
  EXPECT_EQ(without->host_facts(), nullptr);
  EXPECT_EQ(without->viewport_facts(), nullptr);

  // A registry pairs the list of observers with the starting facts. All three are set before the
  // second book is built.
  f.parts.host = FactsRegistry<HostFacts>{{1, 4}, default_environment()};
  f.parts.terminal = FactsRegistry<TerminalFacts>{{2}, default_terminal_state()};
  f.parts.viewport = FactsRegistry<ViewportFacts>{{0}, ViewportFacts{}};
  auto book = f.book();
  EXPECT_EQ(book->host_fact_observers(), (std::vector<std::uint32_t>{1, 4}));
  EXPECT_EQ(book->terminal_observers(), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(book->viewport_observers(), (std::vector<std::uint32_t>{0}));

  HostFacts changed = default_environment();
  changed.time_zone = "Europe/Paris";
  struct Case {
    const char* what;
    std::function<bool()> step;
  };
  // The steps run in this order on one book, so each one starts from the state left by those
  // before it. A step answers true when its own expectation holds.
  std::vector<Case> cases{
      {"host facts unchanged", [&] { return !book->update_host_facts(default_environment()); }},
      {"host facts changed",
       [&] {
         // The old facts are handed out while the book already shows the new ones, so a caller can
         // compare both.
         auto old = book->update_host_facts(changed);
         return old && old->time_zone == "UTC" && book->host_facts()->time_zone == "Europe/Paris";
       }},
      {"page facts swapped",
       [&] {
         PageFacts page = default_page_facts();
         auto old = book->swap_page_facts(page);
         // The environment starts with page facts marked as not reported, which is why the first
         // swap answers that mark.
         return old && old->persisted == kPageFactsNotReported && book->host_facts()->page == page;
       }},
      {"terminal unchanged",
       [&] { return !book->update_terminal_facts(default_terminal_state()); }},
      {"terminal changed",
       [&] {
         TerminalFacts t = default_terminal_state();
         t.word_a = 3;
         auto old = book->update_terminal_facts(t);
         return old && *old == default_terminal_state();
       }},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.step()) << c.what;
}

// The earliest time wins, then the smaller kind, then the smaller index. Mutations and polls
// compete in the same order.
TEST(SessionDataBook, NextDueDataWork) {
  struct Case {
    const char* what;
    std::vector<DueEntry> mutations;  // due keys of mutations 0..n-1
    std::vector<double> polls;        // next due time of polls 0..m-1
    std::optional<DueEntry> expected;
  };
  // In the equal times case, mutation 1 and poll 0 are both due at 4, and the mutation wins by its
  // kind. In the poll tie, times 7, 3, 3 pick index 1, the first of the two threes. A default
  // DueEntry stands for a mutation with nothing due, so a later poll at 9 is still found behind
  // two of them.
  std::vector<Case> cases{
      {"nothing", {}, {}, std::nullopt},
      {"mutation only", {{5, kDueReady, 0}}, {}, DueEntry{5, kDueReady, 0}},
      {"earlier poll", {{5, kDueReady, 0}}, {4}, DueEntry{4, kDuePoll, 0}},
      {"equal times: smaller kind", {DueEntry{}, {4, kDueQueued, 1}}, {4}, DueEntry{4, 1, 1}},
      {"polls tie: lower index", {}, {7, 3, 3}, DueEntry{3, kDuePoll, 1}},
      {"mutations tie: smaller index", {{2, 0, 0}, {2, 0, 1}}, {}, DueEntry{2, 0, 0}},
      {"infinite and NaN polls skipped", {}, {kInf, kNaN}, std::nullopt},
      {"empty root", {DueEntry{}, DueEntry{}}, {9}, DueEntry{9, kDuePoll, 0}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.parts.mutations.resize(c.mutations.size());
    // The due keys are placed in the parts directly, so the book has to pick up existing entries
    // when it is built.
    for (std::size_t i = 0; i < c.mutations.size(); ++i) f.parts.mutations[i].due = c.mutations[i];
    if (!c.polls.empty()) {
      // The poll list is optional and is created only when a case has polls. The other cases
      // therefore also check a book that has no list.
      f.parts.polls.emplace();
      for (double due : c.polls) {
        PollEntry poll;
        poll.next_due = due;
        f.parts.polls->push_back(poll);
      }
    }
    EXPECT_EQ(f.book()->next_due_data_work(kInf), c.expected) << c.what;
  }
}

// Follows one mutation as it becomes ready, is held, is released and stops being ready. Mutation 0
// never gets a due key in this test.
TEST(SessionDataBook, MutationsBecomeDueAndHeld) {
  Fixture f;
  f.parts.mutations.resize(2);
  auto book = f.book();
  EXPECT_EQ(book->next_due_data_work(kInf), std::nullopt);
  book->set_mutation_ready(1, true, -3);
  // The time given was -3 but the entry is due at 0, so a negative time is raised to zero.
  EXPECT_EQ(book->next_due_data_work(kInf), (DueEntry{0, kDueReady, 1}));
  EXPECT_FALSE(book->hold_due_item(0, true));  // no due key
  // The answer tells whether anything changed: the first hold gives true and the repeated one
  // false. A held item is skipped in the search, and releasing it brings back the same due key.
  EXPECT_TRUE(book->hold_due_item(1, true));
  EXPECT_FALSE(book->hold_due_item(1, true));
  EXPECT_EQ(book->next_due_data_work(kInf), std::nullopt);
  EXPECT_TRUE(book->hold_due_item(1, false));
  EXPECT_EQ(book->next_due_data_work(kInf), (DueEntry{0, kDueReady, 1}));
  book->set_mutation_ready(1, false, 4);
  EXPECT_EQ(book->next_due_data_work(kInf), std::nullopt);
  EXPECT_EQ(book->queued_count(0), 0u);
  // The book has mutations 0 and 1, so 2 is the first invalid index. It stops the process instead
  // of answering zero.
  EXPECT_DEATH(book->queued_count(2), "a mutation index of the book");
}

// Checks how a poll moves to its next due time when it runs late, and that an unknown poll index
// does not fire.
TEST(SessionDataBook, PollsTickAndReschedule) {
  Fixture f;
  std::uint32_t tick = f.b.record(
      "Tick", {{"timestamp", f.b.number}, {"sequence", f.b.number}, {"label", f.b.text_type}});
  const Plan& plan = f.b.built();
  f.parts.polls.emplace();
  PollEntry poll;
  poll.resource = 1;
  poll.interval = 10;
  // Due times advance in steps of 10 from here. In the first run below the last argument is 35, so
  // 20 and 30 are passed over and the next due time is 40, not 45. With 41 in the second run it
  // becomes 50.
  poll.next_due = 10;
  poll.value_type = tick;
  f.parts.polls->push_back(poll);
  auto book = f.book();
  // There is only poll 0, so index 5 answers a result that has not fired.
  EXPECT_FALSE(book->run_poll(5, plan, false, 0, 0, 0).fired);
  PollFired fired = book->run_poll(0, plan, true, 12, 0, 35);
  EXPECT_TRUE(fired.fired);
  EXPECT_EQ(fired.resource, 1u);
  EXPECT_EQ(book->next_due_data_work(kInf), (DueEntry{40, kDuePoll, 0}));
  book->run_poll(0, plan, false, 40, 40, 41);
  EXPECT_EQ(book->next_due_data_work(kInf), (DueEntry{50, kDuePoll, 0}));
  // Rescheduling starts the interval afresh: 70 plus the interval of 10 gives 80.
  book->reschedule_poll(0, 0, 5, 70);
  EXPECT_EQ(book->next_due_data_work(kInf), (DueEntry{80, kDuePoll, 0}));
}

TEST(SessionDataBook, TurnsWithoutMutationWorkStageNothing) {
  Fixture f;
  // Slot 40 is registered as a result slot. A write to it stages mutation work even in a turn with
  // no other mutations, while a write to slot 3 does not.
  f.parts.result_slots = {{40, 0}};
  auto book = f.book();
  TurnMutations plain;
  plain.slot_writes.push_back(SlotWrite{3, Value::number(1)});
  EXPECT_TRUE(
      std::holds_alternative<std::monostate>(book->apply_turn_mutations(*f.parts.plan, plain)));
  TurnMutations result_write;
  result_write.slot_writes.push_back(SlotWrite{40, Value::number(1)});
  EXPECT_FALSE(std::holds_alternative<std::monostate>(
      book->apply_turn_mutations(*f.parts.plan, result_write)));
}

// Taking a list hands over its contents and leaves the book's own list empty, so the same item is
// not delivered twice.
TEST(SessionDataBook, TakeOperationsLeaveEmptyLists) {
  Fixture f;
  auto book = f.book();
  CountingWorkPool pool;
  commit(*book, *f.parts.plan, pool, {{0, fetch_request(1)}, {1, call_request(1)}});
  // The first commit issued tickets 1 and 2. This one issues 3 for resource 0 and cancels 1, but
  // both fetches are still queued because nothing has been taken yet.
  commit(*book, *f.parts.plan, pool, {{0, fetch_request(2)}});
  EXPECT_EQ(book->take_outgoing_fetches().size(), 2u);
  EXPECT_EQ(book->take_outgoing_calls().size(), 1u);
  EXPECT_EQ(book->take_cancelled_tickets(), (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(book->take_journal_notes(), (JournalNotes{{1, 2, 3}, {1}}));
  EXPECT_TRUE(book->take_outgoing_fetches().empty());
  EXPECT_TRUE(book->take_outgoing_calls().empty());
  EXPECT_TRUE(book->take_cancelled_tickets().empty());
  EXPECT_TRUE(book->take_journal_notes().empty());
}

// Walks through the life of a ticket. Admitted means that it is in flight, Retired that its number
// was issued but no longer matches work in flight, and Unknown that the number was not issued.
TEST(SessionDataBook, TicketsIssueSupersedeAndRetire) {
  Fixture f;
  auto book = f.book();
  CountingWorkPool pool;
  const Plan& plan = *f.parts.plan;

  // An empty turn prepares an empty record and issues nothing.
  commit(*book, plan, pool, {});
  EXPECT_EQ(book->next_ticket().next, 1u);

  // A rolled-back turn drops its work: its number is issued again.
  auto dropped = book->prepare_work(plan, pool, nullptr, {{0, fetch_request(1)}});
  ASSERT_TRUE(dropped.ok());
  // Preparation already writes the number into the work, but the book's counter moves on only when
  // the work is completed. That is why a dropped turn leaves no gap.
  EXPECT_EQ(dropped.value()->resources[0].work->ticket, 1u);
  dropped.value().reset();
  EXPECT_EQ(book->next_ticket().next, 1u);
  EXPECT_TRUE(book->take_outgoing_fetches().empty());

  commit(*book, plan, pool, {{0, fetch_request(1)}});
  auto sent = book->take_outgoing_fetches();
  ASSERT_EQ(sent.size(), 1u);
  WorkItem first = sent[0].work;
  EXPECT_EQ(first.ticket, 1u);
  EXPECT_EQ(book->classify_ticket(first), TicketClass::Admitted);
  EXPECT_EQ(book->find_admitted_ticket(first),
            (TicketRecord{TicketRecord::Kind::Resource, 0, 0, 0}));
  WorkItem altered = first;
  // The ticket number still matches, but a different serial is enough for the item to be treated
  // as retired. A late answer is checked by more than its number.
  altered.serial = 9;
  EXPECT_EQ(book->classify_ticket(altered), TicketClass::Retired);
  EXPECT_EQ(book->resource_key(0)->size(), 1u);

  // A superseding request cancels the old ticket and releases its record.
  commit(*book, plan, pool, {{0, fetch_request(2)}});
  // The pool is told about the release by record index, which was read from the work item before
  // the request was superseded.
  EXPECT_TRUE(pool.released.count(first.record_index));
  EXPECT_EQ(book->take_cancelled_tickets(), (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(book->take_journal_notes(), (JournalNotes{{1, 2}, {1}}));
  EXPECT_EQ(book->classify_ticket(first), TicketClass::Retired);
  EXPECT_EQ(book->find_admitted_ticket(first), std::nullopt);
  EXPECT_EQ(book->in_flight_count(), 1u);

  WorkItem zero;
  EXPECT_EQ(book->classify_ticket(zero), TicketClass::Unknown);
  // Number 99 is beyond anything issued so far, so it is Unknown and not Retired.
  WorkItem future = with_ticket(zero, 99);
  EXPECT_EQ(book->classify_ticket(future), TicketClass::Unknown);

  // A kept request keeps the ticket in flight and only takes the arguments.
  commit(*book, plan, pool, {{0, KeptRequest{{Value::number(3)}}}});
  EXPECT_EQ(book->in_flight_count(), 1u);
  EXPECT_TRUE(book->take_cancelled_tickets().empty());
  EXPECT_TRUE(value_eq(book->resource_key(0)->at(0), Value::number(3)));
}

TEST(SessionDataBook, RefreshedRequestsGetSubWorkAndRefusalsStopPreparation) {
  Fixture f;
  auto book = f.book();
  CountingWorkPool pool;
  const Plan& plan = *f.parts.plan;
  auto staged = std::make_unique<StagedMutations>();
  staged->refresh = {0, 0, 0};
  commit(*book, plan, pool, {{0, fetch_request(1)}}, std::move(staged));
  // Three refreshes: the request and two sub-work records, only the request
  // admitted.
  auto sent = book->take_outgoing_fetches();
  ASSERT_EQ(sent.size(), 3u);
  // The request's own fetch is queued last although it has the lowest ticket number.
  EXPECT_EQ(sent[2].work.ticket, 1u);
  EXPECT_EQ(book->in_flight_count(), 1u);
  // The notes follow the same order: the sub-work tickets 2 and 3 first, then the request's ticket
  // 1.
  EXPECT_EQ(book->take_journal_notes().issued, (std::vector<std::uint64_t>{2, 3, 1}));
  // Sub-work is sent out but never admitted, so its ticket already counts as retired.
  EXPECT_EQ(book->classify_ticket(sent[0].work), TicketClass::Retired);

  // Resource 1 is an application call, and a list change for it is refused as an invalid plan.
  auto list_change = book->prepare_work(plan, pool, nullptr, {{1, ListChange{}}});
  ASSERT_FALSE(list_change.ok());
  EXPECT_EQ(list_change.error(), CoreStatus::InvalidPlan);

  // The limit is set to the number of live records, so the next record the pool is asked for is
  // refused.
  pool.refuse_after = pool.live.size();
  auto refused = book->prepare_work(plan, pool, nullptr, {{1, call_request(1)}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CoreStatus::AllocationRefused);
  // Three tickets were issued above, so the next is still 4. Neither of the two failed
  // preparations used up a number.
  EXPECT_EQ(book->next_ticket().next, 4u);
}

// A value and a failure settle differently: the value adds a due entry for its resource, while the
// failure only leaves its message.
TEST(SessionDataBook, SettlingResourceTickets) {
  Fixture f;
  auto book = f.book();
  CountingWorkPool pool;
  const Plan& plan = *f.parts.plan;
  commit(*book, plan, pool, {{0, fetch_request(1)}, {1, call_request(1)}});
  WorkItem fetch = book->take_outgoing_fetches()[0].work;
  WorkItem call = book->take_outgoing_calls()[0].work;

  // The due entry is reserved before the settle that fills it, and a refusal would show up in this
  // status.
  EXPECT_EQ(book->reserve_due_entry(), CoreStatus::Success);
  book->settle_ticket(fetch, Value::number(4), std::nullopt);
  ASSERT_EQ(book->due_entries().size(), 1u);
  EXPECT_EQ(book->due_entries()[0].ticket.resource, 0u);
  EXPECT_EQ(book->classify_ticket(fetch), TicketClass::Retired);

  book->settle_ticket(call, std::nullopt, std::string("no such profile"));
  EXPECT_EQ(book->failure_message(1), "no such profile");
  EXPECT_EQ(book->due_entries().size(), 1u);

  // A ticket no longer in flight only drops its outcome.
  book->settle_ticket(fetch, Value::number(5), std::nullopt);
  EXPECT_EQ(book->due_entries().size(), 1u);
  book->clear_due_entries();
  EXPECT_TRUE(book->due_entries().empty());
}

// Requests for keepable resources are remembered by ticket number until the ticket is cancelled or
// settled.
TEST(SessionDataBook, PendingKeptRequestsFollowTheirTickets) {
  Fixture f;
  auto book = f.book();
  CountingWorkPool pool;
  const Plan& plan = *f.parts.plan;
  commit(*book, plan, pool, {{0, fetch_request(1)}, {1, call_request(1)}});
  ASSERT_TRUE(book->kept_rows().has_value());
  // Bound by reference so that the later checks see the book's current entries after more commits
  // and settles.
  const auto& pending = book->kept_rows()->pending;
  ASSERT_EQ(pending.size(), 1u);  // only the keepable fetch
  KeptPlan kp{plan, book->fetch_index()};
  EXPECT_EQ(pending.at(1).resource, 0u);
  // The digest is computed again from resource 0 and the argument 1, the key that fetch_request(1)
  // carries.
  EXPECT_EQ(pending.at(1).digest,
            *kept_digest(kp, 0, std::vector<Value>{Value::number(1)}, std::nullopt));

  commit(*book, plan, pool, {{0, fetch_request(2)}});  // cancels ticket 1
  EXPECT_EQ(pending.count(1), 0u);
  // The number is 3 because the first commit used tickets 1 and 2.
  ASSERT_EQ(pending.count(3), 1u);
  // The fetch list has not been taken before, so it still holds the superseded request as well.
  // The newest one is at the back.
  WorkItem second = book->take_outgoing_fetches().back().work;
  book->settle_ticket(second, Value::list({}), std::nullopt);
  EXPECT_TRUE(pending.empty());
}

TEST(SessionDataBook, DefectsStopWithTheirFacts) {
  Fixture f;
  auto book = f.book();
  auto other = f.book();
  CountingWorkPool pool;
  EXPECT_DEATH(book->deliver_selected_member(), "selected member delivery");
  auto work = other->prepare_work(*f.parts.plan, pool, nullptr, {});
  ASSERT_TRUE(work.ok());
  // Prepared work carries a type tag of the book that made it. Overwriting the tag makes the work
  // look as if it came from another kind of book, and completing it must stop the process.
  work.value()->book = TypeTag::of<fakes::FakeDataBook>();
  EXPECT_DEATH(book->complete_work(std::move(work).value(), 0), "same source work book");
  EXPECT_DEATH(book->resource_generation(7), "a resource index of the book");
}

TEST(SessionDataBook, EncodeStateKeepsItsOrder) {
  Fixture f;
  auto book = f.book();
  CountingWorkPool pool;
  std::vector<std::uint8_t> structure;
  book->encode_state(true, structure);
  // The sum is 22 bytes: two bytes of flags for each of the three resources, then 8 and 8 for the
  // two empty parts.
  EXPECT_EQ(structure.size(), 3 * 2 + 8 + 8);  // flags, no in-flight work, no due entries
  // Both encodings compared below use the same first argument, so the extra bytes can come only
  // from the committed request.
  std::vector<std::uint8_t> empty;
  book->encode_state(false, empty);
  commit(*book, *f.parts.plan, pool, {{0, fetch_request(1)}});
  std::vector<std::uint8_t> busy;
  book->encode_state(false, busy);
  EXPECT_GT(busy.size(), empty.size());
}

// What every book must answer alike through the seam.
using BookFactory = std::function<std::unique_ptr<DataBook>(Fixture&)>;
// The parameter is a factory that receives the fixture, so each kind of book can take from its
// parts what it needs.
class SeamAlike : public ::testing::TestWithParam<BookFactory> {};

// The calls go through the DataBook interface and are limited to a book with no work in flight,
// before and after one empty turn.
TEST_P(SeamAlike, AnswersTheSeamsQuestionsAlike) {
  Fixture f;
  auto book = GetParam()(f);
  CountingWorkPool pool;
  EXPECT_EQ(book->member_slot(2, 3), 21u);
  EXPECT_EQ(book->classify_ticket(WorkItem{}), TicketClass::Unknown);
  EXPECT_EQ(book->find_admitted_ticket(WorkItem{}), std::nullopt);
  EXPECT_EQ(book->reserve_due_entry(), CoreStatus::Success);
  book->clear_due_entries();
  EXPECT_TRUE(book->due_entries().empty());
  EXPECT_EQ(book->next_due_data_work(kInf), std::nullopt);
  EXPECT_TRUE(book->take_outgoing_calls().empty());
  EXPECT_TRUE(book->take_journal_notes().empty());
  auto work = book->prepare_work(*f.parts.plan, pool, nullptr, {});
  ASSERT_TRUE(work.ok());
  book->complete_work(std::move(work).value(), 0);
  EXPECT_TRUE(book->take_outgoing_fetches().empty());
  EXPECT_TRUE(book->take_cancelled_tickets().empty());
  EXPECT_DEATH(book->deliver_selected_member(), "selected member delivery");
}

INSTANTIATE_TEST_SUITE_P(
    Books, SeamAlike,
    ::testing::Values([](Fixture& f) -> std::unique_ptr<DataBook> { return f.book(); },
                      [](Fixture& f) -> std::unique_ptr<DataBook> {
                        // Only the slot base is copied to the fake. Without it, the member_slot
                        // check could not expect 21 from both books.
                        auto fake = std::make_unique<fakes::FakeDataBook>();
                        fake->member_slot_base = f.parts.member_slot_base;
                        return fake;
                      }));

}  // namespace
}  // namespace telso
