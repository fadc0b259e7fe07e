/*
 * Drives application calls from both ends. dispatch_app_call is checked as a plain function;
 * pump_mac_calls runs on the test's thread against a worker thread with a fake core, call book and
 * host. A pump delivers finished answers, then collects the next batch if nothing is outstanding;
 * the worker answers the batch and wakes the host, so tests wait for that wake before they pump
 * again. Closing the handle lets the worker end and release the host once, which the fixture waits
 * for.
 */
#include "engine/core-engine/mac_call_worker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core-plan/core_host.h"
#include "engine/skeleton/fakes/fake_app_call_book.h"
#include "engine/skeleton/fakes/fake_app_core.h"
#include "engine/skeleton/fakes/fake_data_book.h"
#include "engine/skeleton/fakes/recording_worker_host.h"
#include "plan/value_codec.h"

namespace telso {
namespace {

using fakes::FakeAppCallBook;
using fakes::FakeAppCoreStarter;
using fakes::FakeDataBook;
using fakes::RecordingWorkerHost;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::vector<std::uint8_t> wire(const Value& value) {
  return encode_value_bytes(value);
}

// The value an outcome carries, or its failure.
std::variant<Value, CallFailure> read(const AppCallOutcome& outcome) {
  if (const auto* failure = std::get_if<CallFailure>(&outcome)) return *failure;
  auto decoded = decode_value_whole(std::get<std::vector<std::uint8_t>>(outcome));
  EXPECT_TRUE(decoded.ok());
  return std::move(decoded).value();
}

CallFailure unavailable(std::string message) {
  return CallFailure{CallFailure::Kind::Unavailable, std::move(message), std::nullopt};
}

// The arguments are raw wire bytes, so a case can hold input that does not decode. The answer
// holds the expected alternative, a value or a failure, and that choice is compared before the
// contents.
struct DispatchCase {
  const char* label;
  bool core_started;
  std::string name;
  std::vector<std::uint8_t> arguments;
  std::variant<Value, CallFailure> answer;
};

TEST(DispatchAppCall, AnswersByCoreArgumentsAndName) {
  FakeAppCoreStarter starter;
  // The core is given no answer for "loadRevision", so a 41 can only have come from this counter.
  starter.revision->store(41);
  starter.core->answer("loadSnapshot", Value::text("home"));
  starter.core->answer("dispatchAction", support::Err{std::string("store is locked")});
  std::vector<std::uint8_t> trailing = wire(Value::list({}));
  // A well-formed empty list with one byte after it: the front decodes, but the whole does not
  // count as an argument list.
  trailing.push_back(0);

  const std::vector<DispatchCase> cases = {
      {"a core that failed to start answers everything", false, "loadRevision",
       wire(Value::list({})), unavailable("data folder unreadable")},
      {"revision from the counter", true, "loadRevision", wire(Value::list({})), Value::number(41)},
      {"revision ignores its arguments", true, "loadRevision",
       wire(Value::list({Value::text("x")})), Value::number(41)},
      {"arguments that are not a list", true, "loadRevision", wire(Value::number(1)),
       unavailable(kExpectedArgumentList)},
      {"bytes after the list", true, "loadSnapshot", trailing, unavailable(kExpectedArgumentList)},
      {"bytes that do not decode",
       true,
       "loadSnapshot",
       {0xEE},
       unavailable(kExpectedArgumentList)},
      {"the core's answer", true, "loadSnapshot", wire(Value::list({Value::number(5)})),
       Value::text("home")},
      {"the core's failure text", true, "dispatchAction", wire(Value::list({})),
       unavailable("store is locked")},
  };
  // The start's result is either an error text or a handle, and the same function takes both. With
  // the error, its text becomes the answer whatever the call's name or arguments.
  const StartedCore failed = support::Err{std::string("data folder unreadable")};
  const StartedCore started = AppCoreHandle{starter.core, starter.revision};
  for (const DispatchCase& c : cases) {
    const auto answer =
        read(dispatch_app_call(c.core_started ? started : failed, bytes_of(c.name), c.arguments));
    // This has to stop the test on a mismatch, because std::get below would throw when asked for
    // the alternative that is not held.
    ASSERT_EQ(answer.index(), c.answer.index()) << c.label;
    if (const auto* failure = std::get_if<CallFailure>(&answer)) {
      EXPECT_EQ(*failure, std::get<CallFailure>(c.answer)) << c.label;
    } else {
      EXPECT_TRUE(value_eq(std::get<Value>(answer), std::get<Value>(c.answer))) << c.label;
    }
  }
  // Only the two calls past the checks reached the core, with their items.
  const auto calls = starter.core->calls();
  // Of the eight cases one has no core, two are answered by the counter and three fail the
  // argument check, which leaves two.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "loadSnapshot");
  ASSERT_EQ(calls[0].arguments.size(), 1u);
  EXPECT_EQ(calls[0].arguments[0].as_number(), 5);
  EXPECT_EQ(calls[1].name, "dispatchAction");
}

// The serial is offset from the ticket, 105 for ticket 5, so a header that mixed up the two
// numbers would fail its checks.
OutgoingCall outgoing(std::uint64_t ticket, std::string name, const Value& arguments) {
  OutgoingCall call;
  call.work.kind = 1;
  call.work.serial = 100 + ticket;
  call.work.ticket = ticket;
  call.call.source = "\t\t";
  call.call.name = std::move(name);
  call.call.arguments = wire(arguments);
  return call;
}

// A booted session whose host record carries a fake data book, and a worker
// over a fake core.
struct WorkerPump : ::testing::Test {
  void SetUp() override {
    session.session_id = 77;
    session.running.emplace();
    session.running->core = std::make_unique<CoreState>();
    auto host = std::make_shared<CoreHost>();
    auto data_book = std::make_unique<FakeDataBook>();
    // Taken before the book moves into the host record. The pointer stays good only while the
    // session's host holds that book, so a test that resets the book must not read it afterwards.
    book_calls = &data_book->calls;
    host->data_book = std::move(data_book);
    session.running->core->host_context = host;
    // "loadRevision" is answered with this 3 in the batch test.
    starter->revision->store(3);
  }

  // Kept out of SetUp so that a test can first make the starter refuse, or start the worker with
  // other services.
  void start() {
    calls =
        start_mac_calls(bytes_of("plan"), "/data/library",
                        {host.context(), &RecordingWorkerHost::wake, &RecordingWorkerHost::release},
                        AppCallServices{starter, book});
    ASSERT_NE(calls, nullptr);
  }

  // Closes the handle and waits for the worker to let go of the host.
  void TearDown() override {
    // A test that has already closed its handle makes this a no-op, and the release count must
    // still be one. Each test of this fixture has to start a worker, or the wait below would have
    // no release to end it.
    calls.reset();
    host.wait_for_release();
    EXPECT_EQ(host.releases(), 1);
  }

  Engine session;
  std::vector<DataBook::Op>* book_calls = nullptr;
  std::shared_ptr<FakeAppCoreStarter> starter = std::make_shared<FakeAppCoreStarter>();
  std::shared_ptr<FakeAppCallBook> book = std::make_shared<FakeAppCallBook>();
  RecordingWorkerHost host;
  // Declared after the host, so it would also be destroyed before it; TearDown has normally
  // emptied it by then.
  std::unique_ptr<MacCalls> calls;
};

TEST_F(WorkerPump, NothingQueuedSendsNothing) {
  start();
  EXPECT_TRUE(pump_mac_calls(*calls, session));
  EXPECT_EQ(calls->outstanding, 0u);
  // The book is asked even when it has nothing to give. An empty take sends no batch, so no answer
  // follows and the host is not woken.
  EXPECT_EQ(book->calls, std::vector<std::string>{"take"});
  EXPECT_TRUE(host.wakes().empty());
}

TEST_F(WorkerPump, ABatchGoesOutAndItsAnswersComeBackInOrder) {
  start();
  // Three routes to an answer in one batch: the revision counter, the core, and the argument
  // check. A failed check is still an answer and is delivered in its turn like the others.
  book->queued.push_back({outgoing(5, "loadRevision", Value::list({})),
                          outgoing(6, "loadSnapshot", Value::list({Value::number(1)})),
                          outgoing(7, "loadRevision", Value::text("no list"))});
  starter->core->answer("loadSnapshot", Value::boolean(true));
  // Two earlier entries, so the trim after delivery shows.
  session.journal.entries.resize(2);
  // With the base at 0 these are entries 0 and 1, so the three deliveries file 2, 3 and 4.
  session.journal.entries[1].sequence = 1;

  ASSERT_TRUE(pump_mac_calls(*calls, session));
  // The count is of calls, not batches, and the pump returns without waiting for their answers.
  EXPECT_EQ(calls->outstanding, 3u);
  // Without this wait the second pump could run before the worker has finished and find nothing to
  // deliver.
  host.wait_for_wakes(1);
  ASSERT_TRUE(pump_mac_calls(*calls, session));
  EXPECT_EQ(calls->outstanding, 0u);

  // The second pump settles all three tickets before it asks for more work. The data book's own
  // record below shows the same order.
  EXPECT_EQ(book->calls,
            (std::vector<std::string>{"take", "deliver 5", "deliver 6", "deliver 7", "take"}));
  const std::vector<DataBook::Op> book_ops = {
      DataBook::Op::TakeOutgoingCalls, DataBook::Op::SettleTicket, DataBook::Op::SettleTicket,
      DataBook::Op::SettleTicket, DataBook::Op::TakeOutgoingCalls};
  EXPECT_EQ(*book_calls, book_ops);
  ASSERT_EQ(book->delivered.size(), 3u);
  ASSERT_TRUE(session.shown.has_value());
  for (std::size_t i = 0; i < 3; ++i) {
    const AppCallHeader& h = book->delivered[i].header;
    EXPECT_EQ(h.work.ticket, 5 + i);
    EXPECT_EQ(h.work.serial, 105 + i);
    EXPECT_EQ(h.ticket, 5 + i);
    EXPECT_EQ(h.ticket_again, 5 + i);
    EXPECT_EQ(h.session, 77u);
    // All three replies carry the identity now in session.shown, so it is the ticket that tells
    // them apart.
    EXPECT_EQ(h.tag, session.shown->tag);
    EXPECT_EQ(h.reply_identity, session.shown->reply_identity);
    EXPECT_EQ(h.reply_kind, kAppCallReplyKind);
    EXPECT_EQ(book->delivered[i].completion_kind, kAppCallReplyKind);
  }
  // The pump makes the identity but does not tell the input checks the host
  // holds it.
  EXPECT_FALSE(session.answers_shown_identity);
  EXPECT_TRUE(value_eq(std::get<Value>(read(book->delivered[0].outcome)), Value::number(3)));
  EXPECT_TRUE(value_eq(std::get<Value>(read(book->delivered[1].outcome)), Value::boolean(true)));
  EXPECT_EQ(std::get<CallFailure>(read(book->delivered[2].outcome)),
            unavailable(kExpectedArgumentList));

  // Each delivery filed an entry and the journal was trimmed after each.
  ASSERT_EQ(session.journal.entries.size(), 1u);
  // Entries 0 to 4 were filed in all and only the last is left, so the base has moved to 4.
  EXPECT_EQ(session.journal.base, 4u);
  EXPECT_EQ(session.journal.entries[0].sequence, 4u);

  const auto wakes = host.wakes();
  // One wake covers the whole batch of three; the host is not woken for each call.
  ASSERT_EQ(wakes.size(), 1u);
  EXPECT_EQ(wakes[0].flag, 0u);
  EXPECT_EQ(wakes[0].thread, std::string(kMacCallsThreadName));
  const auto starts = starter->starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].data_directory, "/data/library");
  // The core is started, called and reported on from the one worker thread, not from the thread
  // that pumps.
  EXPECT_EQ(starts[0].thread, std::string(kMacCallsThreadName));
  EXPECT_EQ(starter->core->calls().at(0).thread, std::string(kMacCallsThreadName));
}

TEST_F(WorkerPump, WhileTheWorkerIsBusyNoSecondBatchGoesOut) {
  start();
  // The gate must be closed before the batch goes out, or the worker could finish the call before
  // the busy state is checked.
  starter->core->close_gate();
  starter->core->answer("loadSnapshot", Value::number(1));
  book->queued.push_back({outgoing(1, "loadSnapshot", Value::list({}))});
  book->queued.push_back({outgoing(2, "loadSnapshot", Value::list({}))});
  ASSERT_TRUE(pump_mac_calls(*calls, session));
  // Once the core holds the call, the worker is known to be in the middle of the batch and the
  // checks below do not depend on timing.
  starter->core->wait_for_held_call();

  // A busy worker is not a failure, so the pump still returns true. It does not even ask the book,
  // which keeps the second batch queued there.
  EXPECT_TRUE(pump_mac_calls(*calls, session));
  EXPECT_EQ(calls->outstanding, 1u);
  EXPECT_EQ(book->calls, std::vector<std::string>{"take"});

  starter->core->open_gate();
  host.wait_for_wakes(1);
  ASSERT_TRUE(pump_mac_calls(*calls, session));
  // Delivered first, then the next batch collected.
  EXPECT_EQ(book->calls, (std::vector<std::string>{"take", "deliver 1", "take"}));
  EXPECT_EQ(calls->outstanding, 1u);
  // The wait counts wakes since the host was made, so the second batch needs 2 here, not 1.
  host.wait_for_wakes(2);
  ASSERT_TRUE(pump_mac_calls(*calls, session));
  EXPECT_EQ(book->delivered.size(), 2u);
}

TEST_F(WorkerPump, ASessionThatDidNotBootDropsTheAnswers) {
  start();
  book->queued.push_back({outgoing(1, "loadRevision", Value::list({}))});
  ASSERT_TRUE(pump_mac_calls(*calls, session));
  host.wait_for_wakes(1);
  // The session goes away while an answer is ready for it. The pump still takes the answer off the
  // channel, so nothing stays outstanding, but it returns false, delivers nothing and leaves no
  // error text.
  session.running.reset();
  EXPECT_FALSE(pump_mac_calls(*calls, session));
  EXPECT_EQ(calls->outstanding, 0u);
  EXPECT_TRUE(book->delivered.empty());
  EXPECT_TRUE(session.pending_error.empty());
}

TEST_F(WorkerPump, ASessionWithoutADataBookHasNoCalls) {
  start();
  book->queued.push_back({outgoing(1, "loadRevision", Value::list({}))});
  // Removing the book after the start shows that the pump looks for it each time. Without one it
  // returns true and leaves the queued call alone.
  downcast_core_host(*session.running->core)->data_book.reset();
  EXPECT_TRUE(pump_mac_calls(*calls, session));
  EXPECT_EQ(calls->outstanding, 0u);
}

TEST_F(WorkerPump, ACoreThatFailedToStartAnswersEveryCallWithItsText) {
  // The refusal must be set before start(), because the worker starts the core by itself and keeps
  // the error text for later calls.
  starter->refuse("data folder unreadable");
  start();
  book->queued.push_back(
      {outgoing(1, "loadRevision", Value::list({})), outgoing(2, "loadSnapshot", Value::list({}))});
  ASSERT_TRUE(pump_mac_calls(*calls, session));
  host.wait_for_wakes(1);
  ASSERT_TRUE(pump_mac_calls(*calls, session));
  ASSERT_EQ(book->delivered.size(), 2u);
  for (const AppCallCompletion& c : book->delivered) {
    EXPECT_EQ(std::get<CallFailure>(c.outcome), unavailable("data folder unreadable"));
  }
  EXPECT_TRUE(starter->core->calls().empty());
}

TEST_F(WorkerPump, WithoutACoreEveryCallIsUnavailable) {
  // Built here instead of through start() because the services carry no starter. The worker still
  // runs and answers, with its own fixed text.
  calls =
      start_mac_calls(bytes_of("plan"), "/data",
                      {host.context(), &RecordingWorkerHost::wake, &RecordingWorkerHost::release},
                      AppCallServices{nullptr, book});
  ASSERT_NE(calls, nullptr);
  book->queued.push_back({outgoing(1, "loadRevision", Value::list({}))});
  ASSERT_TRUE(pump_mac_calls(*calls, session));
  host.wait_for_wakes(1);
  ASSERT_TRUE(pump_mac_calls(*calls, session));
  ASSERT_EQ(book->delivered.size(), 1u);
  EXPECT_EQ(std::get<CallFailure>(book->delivered[0].outcome), unavailable(kNoAppCore));
}

TEST_F(WorkerPump, ClosingWithACallOutstandingStillRunsItAndReleasesOnce) {
  start();
  starter->core->close_gate();
  book->queued.push_back({outgoing(1, "loadSnapshot", Value::list({}))});
  ASSERT_TRUE(pump_mac_calls(*calls, session));
  starter->core->wait_for_held_call();
  // Closed while the worker is still held inside the core, and the gate opens only afterwards.
  // Closing therefore must not wait for the worker: if it did, this thread would never reach the
  // line that frees it.
  calls.reset();
  starter->core->open_gate();
  host.wait_for_release();
  EXPECT_EQ(host.releases(), 1);
  // The call that had begun was run to its end, although its handle was gone.
  EXPECT_EQ(starter->core->calls().size(), 1u);
  // The answer had nowhere to go, so the host was not woken for it.
  EXPECT_TRUE(host.wakes().empty());
}

// The pump's view of a worker that has ended, over bare channels.
TEST(MacCallsPump, AWorkerThatEndedFailsEveryPump) {
  Engine session;
  session.running.emplace();
  session.running->core = std::make_unique<CoreState>();
  auto host = std::make_shared<CoreHost>();
  host->data_book = std::make_unique<FakeDataBook>();
  session.running->core->host_context = host;
  auto book = std::make_shared<FakeAppCallBook>();

  {
    // Nothing outstanding, calls queued: the send fails.
    MacCalls calls;
    auto requests = make_channel<AppCallRequestBatch>();
    auto completions = make_channel<AppCallCompletionBatch>();
    calls.requests = std::move(requests.first);
    calls.completions = std::move(completions.second);
    calls.book = book;
    // Dropping both far ends is how an ended worker looks to the pump: a send has no receiver and
    // no completion can arrive.
    requests.second.drop();
    completions.first.drop();
    book->queued.push_back({outgoing(1, "loadRevision", Value::list({})),
                            outgoing(2, "loadRevision", Value::list({}))});
    EXPECT_FALSE(pump_mac_calls(calls, session));
    // The failed send does not take the count back. The next pump therefore sees two calls
    // outstanding and fails on the completions instead of collecting again.
    EXPECT_EQ(calls.outstanding, 2u);
    // Every later pump finds the worker gone.
    EXPECT_FALSE(pump_mac_calls(calls, session));
    EXPECT_EQ(calls.outstanding, 2u);
  }
}

TEST(MacCallsStart, AThreadThatCannotStartReleasesAtOnce) {
  RecordingWorkerHost host;
  auto starter = std::make_shared<FakeAppCoreStarter>();
  // Reports an error without running the function it was given, so nothing of the worker's body
  // happens and the core's starter is not called.
  const ThreadStarter refuse = [](std::string, std::function<void()>) {
    return support::Result<std::thread, std::string>(
        support::Err{std::string("Resource temporarily unavailable")});
  };
  auto calls =
      start_mac_calls(bytes_of("plan"), "/data",
                      {host.context(), &RecordingWorkerHost::wake, &RecordingWorkerHost::release},
                      AppCallServices{starter, nullptr}, refuse);
  EXPECT_EQ(calls, nullptr);
  // Read without waiting, as there is no worker to wait for: the release must have happened before
  // start_mac_calls returned.
  EXPECT_EQ(host.releases(), 1);
  EXPECT_TRUE(starter->starts().empty());
}

TEST(MacCallsStart, AHandleClosedUnusedStillStartsTheCoreAndReleasesOnce) {
  RecordingWorkerHost host;
  auto starter = std::make_shared<FakeAppCoreStarter>();
  auto calls =
      start_mac_calls(bytes_of("plan"), "/data",
                      {host.context(), &RecordingWorkerHost::wake, &RecordingWorkerHost::release},
                      AppCallServices{starter, nullptr});
  ASSERT_NE(calls, nullptr);
  calls.reset();
  host.wait_for_release();
  EXPECT_EQ(host.releases(), 1);
  // The core's start does not depend on a first call, and it comes before the release waited for
  // above.
  EXPECT_EQ(starter->starts().size(), 1u);
  EXPECT_TRUE(host.wakes().empty());
}

// A starter whose core comes without its revision counter.
class HalfStarter final : public AppCoreStarter {
 public:
  // Succeeds, but with a null counter, which breaks the rule that a started core comes with one.
  // The worker treats that as fatal and does not turn it into an answer.
  support::Result<AppCoreHandle, std::string> start(const std::string&) override {
    return AppCoreHandle{std::make_shared<fakes::FakeAppCore>(), nullptr};
  }
};

TEST(MacCallsDeath, BrokenCallersStop) {
  EXPECT_DEATH((void)start_mac_calls(bytes_of("plan"), "/data", {nullptr, nullptr, nullptr},
                                     AppCallServices{}),
               "wake and release callbacks");
  // This check fires on the worker's thread, so the block has to wait. Without the wait it could
  // end before the worker has looked at the handle.
  EXPECT_DEATH(
      {
        RecordingWorkerHost host;
        auto calls = start_mac_calls(
            bytes_of("plan"), "/data",
            {host.context(), &RecordingWorkerHost::wake, &RecordingWorkerHost::release},
            AppCallServices{std::make_shared<HalfStarter>(), nullptr});
        host.wait_for_release();  // never reached: the worker stops first
      },
      "a started application core with its revision counter");
}

}  // namespace
}  // namespace telso
