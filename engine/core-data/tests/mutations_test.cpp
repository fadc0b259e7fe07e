// Mutations driven through whole turns: staging, work preparation, the
// commit, and completions, for each delivery rule.
#include <gtest/gtest.h>

#include "engine/core-data/src/data_values.h"
#include "engine/core-data/src/session_data_book.h"
#include "engine/core-data/tests/book_plan.h"
#include "engine/core-data/tests/work_pool.h"

namespace telso {
namespace {

using testing::BookPlan;
using testing::CountingWorkPool;

// Result slots of mutations 0, 1 and 2. The fourth mutation uses slot 43, written as a plain
// number both in its b.mutation call and in result_slots, so those two places have to change
// together.
constexpr std::uint32_t kLatestSlot = 40, kQueuedSlot = 41, kConcurrentSlot = 42;

// Resource 0 is fetched, resource 1 an application call; mutation 0 is
// latest-wins, 1 one-at-a-time, 2 concurrent (each refreshing resource 1),
// and 3 an HTTP mutation through the "items" fetch.
struct Fixture {
  // Plan rows and book parts are matched by index: each b.mutation call needs its own place in
  // parts.mutations and its own entry in result_slots, so a new mutation has to be added in all
  // three.
  Fixture() {
    b.resource("profile", "profile", b.text_type, false);
    latest = b.mutation("save", kLatestSlot, b.number, 0, {1});
    queued = b.mutation("send", kQueuedSlot, b.number, 1, {1});
    concurrent = b.mutation("mark", kConcurrentSlot, b.number, 2, {1});
    http = b.mutation("post", 43, b.number, 0, {});
    parts.plan = b.shared();
    parts.resources.resize(2);
    parts.resources[0].fetch = b.fetch;
    parts.mutations.resize(4);
    parts.result_slots = {{kLatestSlot, 0}, {kQueuedSlot, 1}, {kConcurrentSlot, 2}, {43, 3}};
    parts.http = HttpSourceLink{};
    parts.http->build_request =
        [](const Plan&, const FetchRow&, std::span<const Value> args,
           std::optional<std::string_view>) -> support::Result<HttpRequest, Value> {
      // A first argument of kind Bool is the tests' switch for a failing build. Fixture::call
      // passes a number, so its attempts build normally.
      if (!args.empty() && args[0].kind() == Value::Kind::Bool)
        return support::Err{failure_value("error", "no request")};
      return HttpRequest{"POST", "https://example.test/items", {}, {}};
    };
  }
  // The book is made from parts as an lvalue, so a test can change parts afterwards and make a
  // second book. This also sets plan, which turn() dereferences, so book() has to run before the
  // first turn.
  std::unique_ptr<SessionDataBook> book() {
    auto made = std::make_unique<SessionDataBook>(parts);
    plan = parts.plan.get();
    return made;
  }

  // One committed turn; the answer's status, or 255 when it staged or asked
  // nothing.
  CoreStatus turn(SessionDataBook& book, TurnMutations asked,
                  std::unique_ptr<StagedMutations>* kept = nullptr, double now = 0) {
    // A bare status ends the turn here, before any work is prepared. Otherwise the staged changes,
    // or a null pointer when the answer holds none, go on to prepare_work and then complete_work.
    MutationsAnswer answer = book.apply_turn_mutations(*plan, asked);
    if (auto* status = std::get_if<CoreStatus>(&answer)) return *status;
    std::unique_ptr<StagedMutations> staged;
    if (auto* s = std::get_if<std::unique_ptr<StagedMutations>>(&answer)) staged = std::move(*s);
    // prepare_work takes ownership of the staged changes, so the three fields the tests may look
    // at are copied out first. The copy reaches kept only on success; after a refusal kept still
    // holds what it held before.
    StagedMutations copy;
    if (staged) {
      copy.refresh = staged->refresh;
      copy.result_write = staged->result_write;
      copy.works_to_release = staged->works_to_release;
    }
    auto work = book.prepare_work(*plan, pool, std::move(staged), {});
    EXPECT_TRUE(work.ok());
    if (!work.ok()) return work.error();
    book.complete_work(std::move(work).value(), now);
    if (kept) *kept = std::make_unique<StagedMutations>(std::move(copy));
    return CoreStatus::Success;
  }
  static TurnMutations calls(std::vector<MutationCall> calls) {
    TurnMutations t;
    t.calls = std::move(calls);
    return t;
  }
  static MutationCall call(std::uint32_t m, double arg = 1, std::string source = "app") {
    return MutationCall{m, {Value::number(arg)}, std::move(source)};
  }
  // The answer of one call, delivered in its own turn.
  CoreStatus answer(SessionDataBook& book, const WorkItem& work, std::optional<Value> value,
                    std::unique_ptr<StagedMutations>* kept = nullptr) {
    // An answer is a completion in a turn of its own. settle_ticket runs only once that turn has
    // succeeded, so a refused answer settles nothing, while clear_due_entries runs in both cases.
    TurnMutations t;
    t.completion = DeliveredCompletion{work, value};
    CoreStatus status = turn(book, std::move(t), kept);
    if (is_success(status)) book.settle_ticket(work, value, std::nullopt);
    book.clear_due_entries();
    return status;
  }

  BookPlan b;
  DataBookParts parts;
  const Plan* plan = nullptr;
  CountingWorkPool pool;
  std::uint32_t latest = 0, queued = 0, concurrent = 0, http = 0;
};

TEST(Mutations, LatestWinsCancelsTheAttemptInFlight) {
  Fixture f;
  auto book = f.book();
  ASSERT_EQ(f.turn(*book, Fixture::calls({Fixture::call(f.latest, 1)})), CoreStatus::Success);
  auto first = book->take_outgoing_calls();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].call.name, "save");

  // Two calls in one turn: one attempt goes out, and the one in flight is
  // cancelled when the work is completed.
  ASSERT_EQ(f.turn(*book, Fixture::calls({Fixture::call(f.latest, 2), Fixture::call(f.latest, 3)})),
            CoreStatus::Success);
  auto second = book->take_outgoing_calls();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(book->take_cancelled_tickets(), std::vector<std::uint64_t>{first[0].work.ticket});
  EXPECT_EQ(book->classify_ticket(first[0].work), TicketClass::Retired);
  // A late answer to the replaced attempt is refused, because its ticket is already retired, and
  // so cannot overwrite the newer attempt's result.
  EXPECT_EQ(f.answer(*book, first[0].work, Value::number(1)), CoreStatus::InvalidPlan);

  // The one count the live attempt holds reaches zero with its answer.
  std::unique_ptr<StagedMutations> staged;
  ASSERT_EQ(f.answer(*book, second[0].work, Value::number(9), &staged), CoreStatus::Success);
  // Three calls were made, yet this one answer lists resource 1 for refresh: the replaced ones
  // left no count behind.
  EXPECT_EQ(staged->refresh, std::vector<std::uint32_t>{1});
  ASSERT_TRUE(staged->result_write.has_value());
  EXPECT_EQ(staged->result_write->slot, kLatestSlot);
  EXPECT_TRUE(value_eq(*staged->result_write->value, Value::number(9)));
  EXPECT_EQ(book->classify_ticket(second[0].work), TicketClass::Retired);
}

TEST(Mutations, OneAtATimeQueuesAndFallsDueAfterTheAnswer) {
  Fixture f;
  auto book = f.book();
  ASSERT_EQ(f.turn(*book, Fixture::calls({Fixture::call(f.queued, 1), Fixture::call(f.queued, 2)})),
            CoreStatus::Success);
  auto sent = book->take_outgoing_calls();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(book->queued_count(f.queued), 1u);
  // A now of 1e9 lies far beyond the due times in this test, so an empty answer means that nothing
  // is scheduled, not that it is too early.
  EXPECT_EQ(book->next_due_data_work(1e9), std::nullopt);  // in flight: not due

  std::unique_ptr<StagedMutations> staged;
  ASSERT_EQ(f.answer(*book, sent[0].work, Value::number(5), &staged), CoreStatus::Success);
  EXPECT_TRUE(staged->refresh.empty());  // the queued attempt still counts
  // The answer frees the way, and the waiting call becomes due at time 0, the now that turn() uses
  // by default. The entry is still reported after the clear_due_entries call made by answer().
  EXPECT_EQ(book->next_due_data_work(1e9), (DueEntry{0, kDueQueued, f.queued}));

  TurnMutations due;
  due.due_mutation = f.queued;
  ASSERT_EQ(f.turn(*book, std::move(due)), CoreStatus::Success);
  auto next = book->take_outgoing_calls();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(book->queued_count(f.queued), 0u);
  EXPECT_EQ(book->next_due_data_work(1e9), std::nullopt);

  TurnMutations nothing_waiting;
  // The second call is now in flight and none waits, so a due turn for this mutation is refused
  // instead of being a silent no-op.
  nothing_waiting.due_mutation = f.queued;
  EXPECT_EQ(f.turn(*book, std::move(nothing_waiting)), CoreStatus::InvalidPlan);
}

TEST(Mutations, AQueueOfSixtyFourRefusesTheNextCall) {
  Fixture f;
  auto book = f.book();
  std::vector<MutationCall> calls(65, Fixture::call(f.queued));
  ASSERT_EQ(f.turn(*book, Fixture::calls(calls)), CoreStatus::Success);  // 1 out, 64 waiting
  EXPECT_EQ(book->queued_count(f.queued), 64u);
  // One more call would make 65 waiting. It is refused and the count stays at 64, so the calls
  // already queued are kept.
  EXPECT_EQ(f.turn(*book, Fixture::calls({Fixture::call(f.queued)})), CoreStatus::BudgetExceeded);
  EXPECT_EQ(book->queued_count(f.queued), 64u);
}

TEST(Mutations, ConcurrentAttemptsKeepTheNewestResult) {
  Fixture f;
  auto book = f.book();
  ASSERT_EQ(f.turn(*book, Fixture::calls(
                              {Fixture::call(f.concurrent, 1), Fixture::call(f.concurrent, 2)})),
            CoreStatus::Success);
  auto sent = book->take_outgoing_calls();
  ASSERT_EQ(sent.size(), 2u);
  std::unique_ptr<StagedMutations> staged;
  // sent[1] is the newer attempt and answers first. Its result is written, but refresh stays empty
  // because the older attempt still holds a count on resource 1.
  ASSERT_EQ(f.answer(*book, sent[1].work, Value::number(2), &staged), CoreStatus::Success);
  EXPECT_TRUE(staged->result_write.has_value());
  EXPECT_TRUE(staged->refresh.empty());
  // The older attempt answers last: its result is dropped, its count still
  // goes, and the refreshed resource is listed.
  ASSERT_EQ(f.answer(*book, sent[0].work, Value::number(1), &staged), CoreStatus::Success);
  EXPECT_FALSE(staged->result_write.has_value());
  EXPECT_EQ(staged->refresh, std::vector<std::uint32_t>{1});
}

TEST(Mutations, SixtyFourConcurrentAttemptsAreAcceptedAndTheNextRefused) {
  Fixture f;
  auto book = f.book();
  // 63 calls in one turn and one in the next show that the limit counts attempts across turns.
  std::vector<MutationCall> calls(63, Fixture::call(f.concurrent));
  ASSERT_EQ(f.turn(*book, Fixture::calls(calls)), CoreStatus::Success);
  ASSERT_EQ(f.turn(*book, Fixture::calls({Fixture::call(f.concurrent)})), CoreStatus::Success);
  EXPECT_EQ(book->take_outgoing_calls().size(), 64u);
  // Taking the outgoing calls frees no room: the 64 attempts are still unanswered, so the 65th is
  // refused.
  EXPECT_EQ(f.turn(*book, Fixture::calls({Fixture::call(f.concurrent)})),
            CoreStatus::BudgetExceeded);
}

TEST(Mutations, RefusalsLeaveTheBookUnchanged) {
  Fixture f;
  // With the high-water mark at the largest 64-bit number there is no next sequence number to hand
  // out, so the call is refused.
  f.parts.sequence_high_water = UINT64_MAX;
  auto exhausted = f.book();
  EXPECT_EQ(f.turn(*exhausted, Fixture::calls({Fixture::call(f.latest)})),
            CoreStatus::ResourceExhausted);

  // Both books are made from the same parts, so the mark has to go back to 0 before the second one
  // is made.
  f.parts.sequence_high_water = 0;
  auto book = f.book();
  std::vector<std::uint8_t> before;
  // The encoded state is taken before the refusals and again after them; equal bytes show that no
  // refusal left a partial change in what the encoding covers.
  book->encode_state(false, before);
  WorkItem unknown;
  unknown.ticket = 77;
  EXPECT_EQ(f.answer(*book, unknown, Value::number(1)), CoreStatus::InvalidPlan);
  // An HTTP mutation with another argument count than its source's.
  MutationCall wrong{f.http, {}, "items"};
  EXPECT_EQ(f.turn(*book, Fixture::calls({wrong})), CoreStatus::InvalidPlan);
  EXPECT_EQ(f.turn(*book, Fixture::calls({Fixture::call(9)})), CoreStatus::InvalidPlan);
  std::vector<std::uint8_t> after;
  book->encode_state(false, after);
  EXPECT_EQ(before, after);
}

TEST(Mutations, HttpAttemptsAndBuildFailures) {
  Fixture f;
  auto book = f.book();
  ASSERT_EQ(f.turn(*book, Fixture::calls({Fixture::call(f.http, 1, "items")})),
            CoreStatus::Success);
  auto fetches = book->take_outgoing_fetches();
  ASSERT_EQ(fetches.size(), 1u);
  auto ticket = book->find_admitted_ticket(fetches[0].work);
  ASSERT_TRUE(ticket.has_value());
  EXPECT_EQ(ticket->kind, TicketRecord::Kind::HttpMutation);
  // For an HTTP mutation the ticket's resource field holds the index of the fetch, not that of a
  // resource.
  EXPECT_EQ(ticket->resource, f.b.fetch);
  EXPECT_TRUE(book->is_kept_request(*ticket));

  // A refused build is the attempt's result: nothing goes out, and the one
  // in flight gives way as a latest-wins attempt.
  MutationCall refused{f.http, {Value::boolean(true)}, "items"};
  ASSERT_EQ(f.turn(*book, Fixture::calls({refused})), CoreStatus::Success);
  EXPECT_TRUE(book->take_outgoing_fetches().empty());
  EXPECT_EQ(book->take_cancelled_tickets(), std::vector<std::uint64_t>{fetches[0].work.ticket});
}

TEST(Mutations, WritingTheResultSlotResetsTheMutation) {
  Fixture f;
  auto book = f.book();
  ASSERT_EQ(f.turn(*book, Fixture::calls({Fixture::call(f.latest)})), CoreStatus::Success);
  auto sent = book->take_outgoing_calls();
  TurnMutations reset;
  // The write to the result slot and a new call share this turn. Both the attempt in flight and
  // the new call lose to the write.
  reset.slot_writes.push_back(SlotWrite{kLatestSlot, Value::number(0)});
  reset.calls.push_back(Fixture::call(f.latest, 2));
  // The call made before the write is withdrawn too: nothing goes out.
  ASSERT_EQ(f.turn(*book, std::move(reset)), CoreStatus::Success);
  EXPECT_TRUE(book->take_outgoing_calls().empty());
  EXPECT_EQ(book->take_cancelled_tickets(), std::vector<std::uint64_t>{sent[0].work.ticket});
}

}  // namespace
}  // namespace telso
