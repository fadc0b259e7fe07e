// Deliveries to a session holding a real book: the identity checks in
// order, every outcome text, the completion turn with its kept HTTP rows,
// mutations, the clock, and the journal entry of the pump's entry.
#include "engine/core-engine/delivery/work_delivery.h"

#include <gtest/gtest.h>

#include "engine/core-data/src/data_values.h"
#include "engine/core-data/src/session_data_book.h"
#include "engine/core-data/tests/book_plan.h"
#include "engine/core-data/tests/work_pool.h"
#include "engine/core-engine/delivery/book_app_calls.h"
#include "engine/core-engine/delivery/work_outcome.h"
#include "engine/core-plan/core_host.h"
#include "engine/skeleton/fakes/fake_delivery_host.h"
#include "engine/skeleton/fakes/fake_scheduled_host.h"
#include "engine/skeleton/fakes/fake_session_journal.h"
#include "engine/skeleton/fakes/fake_turn_runner.h"
#include "plan/value_codec.h"
#include "plan/value_type.h"

namespace telso {
namespace {

using testing::BookPlan;
using Status = DeliveryStatus;

constexpr std::uint64_t kSession = 7;
// The identity a completion must carry to be accepted; Fixture::head copies its tag and reply
// identity.
const ShownIdentity kCarrier{11, kSession, 99};

// Encodes a value as the bytes an app answer carries. The fixture's HTTP decoder reads the same
// encoding, so response bodies in these tests are built with it too, not with JSON.
std::vector<std::uint8_t> wire(const Value& v) {
  std::vector<std::uint8_t> out;
  encode_value(v, out);
  return out;
}

// A failure value is a record of three texts: the code, the message and a third that is empty
// here. The record check comes first because items() is read only for a record.
bool is_failure(const WorkOutcome& o, std::string_view code, std::string_view message) {
  if (o.is_value() || !o.value.is_record()) return false;
  auto items = o.value.items();
  return items.size() == 3 && items[0].as_text() == code && items[1].as_text() == message &&
         items[2].as_text().empty();
}

// Resource 0 "items" is fetched from the "origin" source and may be kept;
// resource 1 "profile" is an application call answering a Number; mutation
// 0 "save" writes slot 40.
struct Fixture {
  Fixture() {
    profile = b.resource("profile", "profile", b.number, false);
    b.mutation("save", 40, b.number, 0, {});
    DataBookParts parts;
    parts.plan = b.shared();
    // Copied before parts is moved into the book, since the session and the helpers use the plan
    // later.
    plan = parts.plan;
    parts.resources.resize(2);
    parts.resources[0].name = "items";
    parts.resources[0].source = "items";
    // Only resource 0 gets a fetch row, which makes it HTTP work; resource 1 has none and is asked
    // through the app.
    parts.resources[0].fetch = b.fetch;
    parts.resources[0].value_type = b.items;
    parts.resources[1].name = "profile";
    parts.resources[1].source = "profile";
    parts.resources[1].value_type = b.number;
    parts.mutations.resize(1);
    parts.result_slots = {{40, 0}};
    parts.http = HttpSourceLink{};
    parts.http->build_request =
        [](const Plan&, const FetchRow&, std::span<const Value>,
           std::optional<std::string_view>) -> support::Result<HttpRequest, Value> {
      return HttpRequest{"GET", "u", {}, {}};
    };
    // Answers nothing both for bytes that do not decode and for a value of the wrong type; the
    // fallback then supplies the failure value with the message "undecodable".
    parts.http->decode_body = [](const Plan& p, const FetchRow&, std::uint32_t type,
                                 std::span<const std::uint8_t> body,
                                 const ResponseDecoder*) -> std::optional<Value> {
      auto value = decode_value_whole(body);
      if (!value.ok() || !value_has_type_finite(*value, p, type)) return std::nullopt;
      return std::move(value).value();
    };
    parts.http->fallback = [](const Plan&, const FetchRow&, std::uint32_t,
                              std::span<const std::uint8_t>, const ResponseDecoder*) {
      return failure_value("error", "undecodable");
    };
    // The book belongs to the host and the host is shared through the core's context. book and
    // core_host are plain views into it, valid while that context is kept.
    auto host = std::make_shared<CoreHost>();
    host->data_book = std::make_unique<SessionDataBook>(std::move(parts));
    book = static_cast<SessionDataBook*>(host->data_book.get());
    core.host_context = host;
    core_host = host.get();
    session.session_id = kSession;
    session.carrier = kCarrier;
    session.core = &core;
    session.plan = plan;
    // The session points at the fixture's own members, so a fixture must stay where it was built
    // and not be copied or moved.
    session.turns = &turns;
    session.records = &pool;
    session.records_out = &records;
  }

  // A committed turn asking resource r for `arguments`; the work sent.
  WorkItem request(std::uint32_t r, std::vector<Value> arguments = {Value::number(1)}) {
    TurnRequests asked;
    if (r == 0) {
      asked.emplace(0, NewRequest{arguments, "items", HttpRequest{"GET", "u", {}, {}}, true, true});
    } else {
      asked.emplace(r, NewRequest{arguments, "profile", app_call_work("profile", "profile", {}),
                                  false, false});
    }
    auto work = book->prepare_work(*plan, pool, nullptr, std::move(asked));
    EXPECT_TRUE(work.ok());
    // The work goes out only once it is completed, as after a committed turn; preparing alone puts
    // nothing on the outgoing lists.
    book->complete_work(std::move(work).value(), 0);
    // The last entry is the one just asked for. Taking empties the list, so an earlier item has to
    // be kept by the caller.
    if (r == 0) return book->take_outgoing_fetches().back().work;
    return book->take_outgoing_calls().back().work;
  }
  // A committed turn calling mutation 0; the work sent.
  WorkItem mutation_call() {
    TurnMutations asked;
    asked.calls.push_back(MutationCall{0, {}, "app"});
    MutationsAnswer staged = book->apply_turn_mutations(*plan, asked);
    // std::get throws if the book refused the call instead of staging it, so a broken setup ends
    // the test here.
    auto work = book->prepare_work(
        *plan, pool, std::move(std::get<std::unique_ptr<StagedMutations>>(staged)), {});
    EXPECT_TRUE(work.ok());
    book->complete_work(std::move(work).value(), 0);
    return book->take_outgoing_calls().at(0).work;
  }
  // Builds a head that passes every identity check: equal ticket copies, this session, and the
  // carrier's tag and reply identity. Tests change one field of it to reach one particular check.
  static AppCallHeader head(const WorkItem& work) {
    AppCallHeader h;
    h.work = work;
    h.ticket = work.ticket;
    h.ticket_again = work.ticket;
    h.session = kSession;
    h.tag = kCarrier.tag;
    h.reply_identity = kCarrier.reply_identity;
    return h;
  }
  // Runs the whole delivery, completion turn included. Without read the reading is not offered as
  // a clock.
  DeliveryResult deliver(const AppCallHeader& h, const WorkAnswer& answer, double reading = 0,
                         bool read = false) {
    return deliver_work_completion(session, h, answer, read, reading);
  }
  // Computes the outcome alone, with no turn, so the ticket stays admitted and many answers can be
  // tried against one piece of work. The ticket must still be admitted when this is called.
  DeliveredOutcome outcome(const WorkItem& work, const WorkAnswer& answer, KeptFacts kept = {}) {
    auto record = book->find_admitted_ticket(work);
    EXPECT_TRUE(record.has_value());
    return work_outcome(*plan, *book, *record, book->is_kept_request(*record), "origin", kept,
                        answer);
  }

  BookPlan b;
  std::uint32_t profile = 0;
  SharedPlan plan;
  CoreState core;
  CoreHost* core_host = nullptr;
  SessionDataBook* book = nullptr;
  fakes::FakeTurnRunner turns;
  testing::CountingWorkPool pool;
  DeliveryRecords records;
  DeliverySession session;
};

// The cases share one session and run in order: the last one repeats the good head and answers
// Retired only because the case before it settled the ticket.
TEST(WorkDelivery, IdentityChecksInOrder) {
  Fixture f;
  WorkItem call = f.request(1);
  AppCallHeader good = Fixture::head(call);
  CalledAnswer answer{wire(Value::number(3))};

  AppCallHeader other = good;
  // Any number but kSession, which is 7.
  other.session = 8;
  AppCallHeader stale = good;
  stale.tag = 1;
  // Ticket 500 was never issued in this fixture; the rest of the head is valid, so only the ticket
  // lookup can refuse it.
  AppCallHeader unknown = Fixture::head(with_ticket(call, 500));
  AppCallHeader copies = unknown;  // differing copies win over an unknown ticket
  copies.ticket_again = 501;
  struct Case {
    const char* what;
    AppCallHeader head;
    Status expected;
  };
  const Case cases[] = {
      {"another session", other, Status::OtherSession},
      {"another carrier token", stale, Status::NoCarrier},
      {"copies differ", copies, Status::CopiesDiffer},
      {"unknown ticket", unknown, Status::UnknownTicket},
      {"delivered", good, Status::Delivered},
      {"the same completion twice", good, Status::Retired},
  };
  for (const Case& c : cases) EXPECT_EQ(f.deliver(c.head, answer).status, c.expected) << c.what;

  // The ticket is already retired at this point, yet the status is NoCarrier, so the carrier is
  // checked before the ticket is looked up.
  f.session.carrier.reset();
  EXPECT_EQ(f.deliver(good, answer).status, Status::NoCarrier);
  // Restored so that the missing core is the sole cause of the next status.
  f.session.carrier = kCarrier;
  f.session.core = nullptr;
  EXPECT_EQ(f.deliver(good, answer).status, Status::NoCarrier);
  EXPECT_EQ(f.records.answers, 1u);  // one answer reached its ticket
}

// Every case runs against the same two admitted tickets, because computing an outcome settles
// nothing. The expected texts are exact, as plan code and reports both see them.
TEST(WorkDelivery, OutcomeTexts) {
  Fixture f;
  WorkItem call = f.request(1);
  WorkItem fetch = f.request(0);
  ResponseAnswer ok{200, {}, wire(Value::list({}))};
  // The header is there to show that it does not leak: the expected messages name the status and
  // the source but no header.
  ResponseAnswer missing{404, {{"Set-Cookie", "session=secret"}}, {}};
  ResponseAnswer not_modified{304, {}, {}};
  // At 65 characters the code is rejected and replaced by "error", while the app's message is
  // kept.
  std::string long_code(65, 'E');
  struct Case {
    const char* what;
    WorkItem work;
    WorkAnswer answer;
    const char* code;
    const char* message;
    // Whether the outcome also holds a message to report. It is true for misfits and for
    // unaccepted HTTP statuses, and false where the app, the transport or the decoder's fallback
    // supplied the failure itself.
    bool carries_message;
  };
  // In a CallFailure the message comes before the code: "down" with "E_DOWN" gives the failure
  // code E_DOWN and the message down. The failed fetches map Timeout, Network and Refused to codes
  // of their own, while Decode and Status both become "error".
  const Case cases[] = {
      {"wrong type", call, CalledAnswer{wire(Value::text("x"))}, "error",
       R"(profile answered a value that is not its declared type: "x")", true},
      {"short code kept", call,
       CalledAnswer{CallFailure{CallFailure::Kind::Unavailable, "down", "E_DOWN"}}, "E_DOWN",
       "down", false},
      {"code with a space", call,
       CalledAnswer{CallFailure{CallFailure::Kind::Unavailable, "down", "E DOWN"}}, "error", "down",
       false},
      {"code too long", call,
       CalledAnswer{CallFailure{CallFailure::Kind::Unavailable, "down", long_code}}, "error",
       "down", false},
      {"a response to an app call names only its kind", call, missing, "error",
       "profile is an app call; Response(404) is not its answer", true},
      {"404", fetch, missing, "error", "items: HTTP 404 from origin", true},
      {"304 without a pending request", fetch, not_modified, "error", "items: HTTP 304 from origin",
       true},
      {"timeout", fetch, FailedAnswer{FailedAnswer::Kind::Timeout, "slow"}, "timeout", "slow",
       false},
      {"offline", fetch, FailedAnswer{FailedAnswer::Kind::Network, "gone"}, "offline", "gone",
       false},
      {"refused", fetch, FailedAnswer{FailedAnswer::Kind::Refused, "no"}, "refused", "no", false},
      {"decode", fetch, FailedAnswer{FailedAnswer::Kind::Decode, "bad"}, "error", "bad", false},
      {"status", fetch, FailedAnswer{FailedAnswer::Kind::Status, "bad"}, "error", "bad", false},
      {"app answer to HTTP work", fetch, CalledAnswer{wire(Value::number(1))}, "error",
       "an app call's answer was delivered to HTTP work", true},
      {"durable to HTTP work", fetch, DurableCompletion{}, "error",
       "a durable completion was delivered to HTTP work", true},
      {"canvas to HTTP work", fetch, CanvasAnswer{9, {}}, "error",
       "a canvas draw's answer was delivered to HTTP work", true},
      {"undecodable body", fetch, ResponseAnswer{200, {}, {0xFF}}, "error", "undecodable", false},
  };
  for (const Case& c : cases) {
    WorkOutcome o = f.outcome(c.work, c.answer).outcome;
    EXPECT_TRUE(is_failure(o, c.code, c.message)) << c.what;
    EXPECT_EQ(o.message.has_value(), c.carries_message) << c.what;
  }
  // How undecodable bytes are rendered after the colon is left open, so the check covers the
  // prefix alone; rfind with position 0 matches only at the start.
  WorkOutcome undecodable = f.outcome(call, CalledAnswer{std::vector<std::uint8_t>{0xEE}}).outcome;
  ASSERT_FALSE(undecodable.is_value());
  EXPECT_EQ(
      undecodable.message->rfind("profile answered a value that is not its declared type: ", 0),
      0u);
  // The counterpart of the failures: an empty list fits the items type and a number fits profile,
  // so both come back as values.
  EXPECT_TRUE(f.outcome(fetch, ok).outcome.is_value());
  EXPECT_TRUE(f.outcome(call, CalledAnswer{wire(Value::number(2))}).outcome.is_value());
}

// Names and directives are compared without regard to case and as whole items of a comma-separated
// list.
TEST(WorkDelivery, CacheDirectivesThatForbidStoring) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_TRUE(response_forbids_storing(Headers{{"Cache-Control", "max-age=5, NO-STORE"}}));
  // Neither the spaces around the directive nor an argument after the equals sign hides it.
  EXPECT_TRUE(response_forbids_storing(Headers{{"cache-control", " no-store = 1 "}}));
  // One star among the listed names is enough to forbid storing.
  EXPECT_TRUE(response_forbids_storing(Headers{{"VARY", "Accept, *"}}));
  EXPECT_FALSE(response_forbids_storing(Headers{{"Vary", "Accept, Origin"}}));
  // A longer word that begins with no-store is a different directive, and private alone does not
  // forbid storing.
  EXPECT_FALSE(response_forbids_storing(Headers{{"Cache-Control", "no-storex, private"}}));
  // The header name must match whole as well, so a name that merely ends in Vary is ignored.
  EXPECT_FALSE(response_forbids_storing(Headers{{"X-Vary", "*"}}));
}

// Follows the kept row through four requests: stored from a 200, reused for a 304, left alone by a
// no-store answer, and stored again despite a Vary list.
TEST(WorkDelivery, KeptAnswersAreStoredAndServedForA304) {
  Fixture f;
  // Must fit the declared type of items, because the fixture's decoder checks the type before the
  // answer counts as a value.
  Value items = Value::list({Value::record({Value::number(1), Value::text("one")})});
  WorkItem first = f.request(0);
  ResponseAnswer fresh{200, {{"ETag", "\"v1\""}}, wire(items)};
  ASSERT_EQ(f.deliver(Fixture::head(first), fresh).status, Status::Delivered);
  ASSERT_TRUE(f.book->kept_rows().has_value());
  EXPECT_EQ(f.book->kept_rows()->rows.size(), 1u);

  WorkItem second = f.request(0);
  // The 304 has no body, so the value has to come from the kept row. If it were not matched to its
  // pending request, the outcome would be an HTTP 304 failure with a reported message, which the
  // empty reports below rule out.
  DeliveryResult revalidated = f.deliver(Fixture::head(second), ResponseAnswer{304, {}, {}});
  EXPECT_EQ(revalidated.status, Status::Delivered);
  // The pending entry is used up by the answer, so it cannot serve a second one.
  EXPECT_TRUE(f.book->kept_rows()->pending.empty());
  EXPECT_TRUE(f.records.reports.empty());

  // An answer that must not be stored is delivered but leaves the row as it
  // was; an ordinary Vary list does not stop storing.
  f.book->kept_rows()->rows.clear();
  WorkItem third = f.request(0);
  ResponseAnswer private_answer{200, {{"Cache-Control", "private, No-Store"}}, wire(items)};
  EXPECT_EQ(f.deliver(Fixture::head(third), private_answer).status, Status::Delivered);
  EXPECT_TRUE(f.book->kept_rows()->rows.empty());
  WorkItem fourth = f.request(0);
  // Differs from the previous answer only in its header, so the header decides whether the row is
  // stored.
  ResponseAnswer varied{200, {{"Vary", "Accept"}}, wire(items)};
  EXPECT_EQ(f.deliver(Fixture::head(fourth), varied).status, Status::Delivered);
  EXPECT_EQ(f.book->kept_rows()->rows.size(), 1u);
}

// The same call is delivered four times. That works because a refused turn leaves the ticket in
// flight; only the last delivery commits.
TEST(WorkDelivery, FailedTurnsAndReportedMessages) {
  Fixture f;
  WorkItem call = f.request(1);
  // Each refusal pushed here is used up by one turn. The door's two codes give different statuses,
  // Suspended and UnknownTicket, while running out of room gives TurnFailed.
  f.turns.refusals.push_back(TurnError::door(DoorCode::Suspended));
  EXPECT_EQ(f.deliver(Fixture::head(call), CalledAnswer{wire(Value::number(1))}).status,
            Status::Suspended);
  f.turns.refusals.push_back(TurnError::door(DoorCode::Busy));
  EXPECT_EQ(f.deliver(Fixture::head(call), CalledAnswer{wire(Value::number(1))}).status,
            Status::UnknownTicket);
  f.turns.refusals.push_back(TurnError::exhausted());
  EXPECT_EQ(f.deliver(Fixture::head(call), CalledAnswer{wire(Value::number(1))}).status,
            Status::TurnFailed);
  // A misfit is a failure value plan code receives, with its message
  // reported against the ticket.
  f.session.journal_length = 4;
  DeliveryResult misfit = f.deliver(Fixture::head(call), CalledAnswer{wire(Value::text("x"))});
  EXPECT_EQ(misfit.status, Status::MessageReported);
  ASSERT_EQ(f.records.reports.size(), 1u);
  EXPECT_EQ(f.records.reports[0].position, 4u);
  // The text is kept under the ticket in the delivery records and again under resource 1 in the
  // book, so both places are checked.
  EXPECT_EQ(f.records.failure_texts.at(call.ticket),
            R"(profile answered a value that is not its declared type: "x")");
  EXPECT_EQ(
      f.book->failure_message(1),
      std::optional<std::string>(R"(profile answered a value that is not its declared type: "x")"));
}

// A committed completion turn that reported a refusal, or scheduled work
// after it whose first item failed: the refusal is graded into the status
// and reported; a delivery's own message goes first.
TEST(WorkDelivery, ARefusalReportedByACommittedTurnIsGraded) {
  // A Refused error with code 0, which is reported under a layout name and not in the general
  // Refusal form.
  const TurnError layout_trap{TurnError::Kind::Refused, 0};
  struct Case {
    const char* name;
    std::optional<TurnError> reported;   // by the completion turn
    std::optional<TurnError> scheduled;  // by the first due item after it
    Value answer;
    Status status;
    std::string report;  // empty: none
  };
  // The kind decides the status: a door refusal or no room gives RefusalReported, a trap gives
  // GoneQuietly. The numbers follow turn_refusal_of, so an exhausted turn reads as kind 1, code 0.
  // With several candidates the delivery's message wins, then the completion turn's refusal, then
  // the scheduled item's.
  const Case cases[] = {
      {"nothing reported", std::nullopt, std::nullopt, Value::number(1), Status::Delivered, ""},
      {"a door refusal", TurnError::door(DoorCode::Suspended), std::nullopt, Value::number(1),
       Status::RefusalReported, "Refusal { kind: 0, code: 1 }"},
      {"no room", TurnError::exhausted(), std::nullopt, Value::number(1), Status::RefusalReported,
       "Refusal { kind: 1, code: 0 }"},
      {"a layout refusal", layout_trap, std::nullopt, Value::number(1), Status::GoneQuietly,
       "layout.grid-track-limit"},
      {"another trap", TurnError::refused(CoreStatus::InvalidPlan), std::nullopt, Value::number(1),
       Status::GoneQuietly, "Refusal { kind: 2, code: 27 }"},
      {"a due item after it", std::nullopt, TurnError::door(DoorCode::Busy), Value::number(1),
       Status::RefusalReported, "Refusal { kind: 0, code: 0 }"},
      {"the turn's own first", TurnError::refused(CoreStatus::InvalidPlan),
       TurnError::door(DoorCode::Busy), Value::number(1), Status::GoneQuietly,
       "Refusal { kind: 2, code: 27 }"},
      {"a message first", TurnError::exhausted(), std::nullopt, Value::text("x"),
       Status::MessageReported, R"(profile answered a value that is not its declared type: "x")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    fakes::FakeScheduledHost scheduled;
    if (c.scheduled) {
      // Due at time 0, kind 1 (a mutation), id 0, failing with the given error. Time 0 makes it
      // due without a clock reading.
      scheduled.due.push_back({{0, 1, 0}, {}, c.scheduled});
      // Set only for cases with scheduled work; the others run no drain after the completion.
      f.session.scheduled = &scheduled;
    }
    // Pushed even when empty, so the completion turn takes exactly this case's entry.
    f.turns.reported.push_back(c.reported);
    WorkItem call = f.request(1);
    DeliveryResult result = f.deliver(Fixture::head(call), CalledAnswer{wire(c.answer)});
    EXPECT_EQ(result.status, c.status);
    if (c.report.empty()) {
      EXPECT_TRUE(f.records.reports.empty());
    } else {
      ASSERT_EQ(f.records.reports.size(), 1u);
      EXPECT_EQ(f.records.reports[0].text, c.report);
    }
    // Whatever was reported, the turn committed, so the ticket is settled in every case.
    EXPECT_EQ(f.book->classify_ticket(call), TicketClass::Retired);
  }
}

// A reading behind the clock (50 against 100) and one of 2 to the 53rd both leave the clock at
// 100; 150 moves it. The accepted reading must come last, since it changes the clock that the
// other cases expect.
TEST(WorkDelivery, TheTurnClockIgnoresReadingsOutOfRange) {
  Fixture f;
  f.core_host->current_clock = 100;
  struct Case {
    double reading;
    double expected;
  };
  for (Case c : {Case{50, 100}, Case{9007199254740992.0, 100}, Case{150, 150}}) {
    // Every pass needs new work, as the delivery before it retired its ticket.
    WorkItem call = f.request(1);
    EXPECT_EQ(f.deliver(Fixture::head(call), CalledAnswer{wire(Value::number(1))}, c.reading, true)
                  .status,
              Status::Delivered);
    EXPECT_EQ(f.core_host->current_clock, c.expected) << c.reading;
  }
}

// Records each settlement after the completion body and answers `status`.
class RecordingSettlement final : public PlanSettlement {
 public:
  explicit RecordingSettlement(std::vector<double>& clocks, CoreStatus status)
      : clocks_(clocks), status_(status) {}
  CoreStatus settle_after_body(CoreCallContext&, CoreHost&, double clock) override {
    // Recorded before the status is answered, so a settlement that fails is counted as well.
    clocks_.push_back(clock);
    return status_;
  }

 private:
  // A reference, so the test can read the clocks after the core host has taken ownership of this
  // object.
  std::vector<double>& clocks_;
  CoreStatus status_;
};

TEST(WorkDelivery, ThePlanStateSettlesAfterTheCompletionBody) {
  Fixture f;
  std::vector<double> clocks;
  f.core_host->plan_settlement = std::make_unique<RecordingSettlement>(clocks, CoreStatus::Success);
  WorkItem call = f.request(1);
  // The reading of 250 becomes the turn clock, and the settlement must be handed that same value.
  EXPECT_EQ(f.deliver(Fixture::head(call), CalledAnswer{wire(Value::number(1))}, 250, true).status,
            Status::Delivered);
  EXPECT_EQ(clocks, (std::vector<double>{250})) << "once, on the turn clock";
}

// A completion turn that fails after its body ran (here its plan state
// settlement) leaves the book as it was: the ticket stays in flight, the
// status is a failed turn's and the same completion is delivered again; a
// committed turn settles the ticket once.
TEST(WorkDelivery, OnlyACommittedCompletionTurnSettlesItsTicket) {
  struct Case {
    const char* label;
    // Also selects which result is checked: a mutation writes slot 40, a resource leaves its
    // failure message in the book.
    bool mutation;  // the ticket: mutation 0's call, else resource 1's
    AppCallOutcome answer;
    bool trapped;
  };
  const AppCallOutcome down = CallFailure{CallFailure::Kind::Unavailable, "down", std::nullopt};
  const Case cases[] = {
      {"a value, trapped", false, wire(Value::number(5)), true},
      {"a value, committed", false, wire(Value::number(5)), false},
      {"a failure, trapped", false, down, true},
      {"a failure, committed", false, down, false},
      {"a mutation's value, trapped", true, wire(Value::number(8)), true},
      {"a mutation's value, committed", true, wire(Value::number(8)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    // Slot 40 is the mutation's result slot, so the vector needs 41 entries.
    f.core_host->slots.assign(41, Value::none());
    std::vector<double> clocks;
    WorkItem sent = c.mutation ? f.mutation_call() : f.request(1);
    const WorkAnswer answer = CalledAnswer{c.answer};
    const bool failure = std::holds_alternative<CallFailure>(c.answer);
    decltype(TurnOutput::slot_writes) written;
    // Captures the slot writes handed over for applying. It stays empty while the turn does not
    // commit, which the trapped cases check.
    f.session.apply_outcome = [&](TurnOutput& out) { written = out.slot_writes; };
    if (c.trapped) {
      // The settlement runs after the body, so this status fails the turn when the answer has
      // already been worked through. That is the moment at which partial changes to the book would
      // show.
      f.core_host->plan_settlement =
          std::make_unique<RecordingSettlement>(clocks, CoreStatus::StaleSlot);
      DeliveryResult failed = f.deliver(Fixture::head(sent), answer);
      EXPECT_EQ(failed.status, Status::TurnFailed);
      EXPECT_TRUE(failed.committed.empty());
      EXPECT_EQ(clocks.size(), 1u) << "the body ran";
      // Together these checks say that nothing was kept: the ticket is still admitted and counted,
      // no work became due, and no message or report was left.
      EXPECT_EQ(f.book->classify_ticket(sent), TicketClass::Admitted);
      EXPECT_EQ(f.book->in_flight_count(), 1u);
      EXPECT_TRUE(f.book->due_entries().empty());
      EXPECT_EQ(f.book->failure_message(1), std::nullopt);
      EXPECT_TRUE(f.records.reports.empty());
      EXPECT_TRUE(written.empty());
      // Without the failing settlement the very same completion can now commit.
      f.core_host->plan_settlement.reset();
    }
    EXPECT_EQ(f.deliver(Fixture::head(sent), answer).status, Status::Delivered);
    EXPECT_EQ(f.book->classify_ticket(sent), TicketClass::Retired);
    EXPECT_EQ(f.book->in_flight_count(), 0u);
    // The message exists only for the app's failure. For a value, and for a mutation's answer,
    // resource 1 has none.
    EXPECT_EQ(f.book->failure_message(1),
              failure ? std::optional<std::string>("down") : std::nullopt);
    if (c.mutation) {
      ASSERT_EQ(written.count(40), 1u) << "the result slot, written once the turn commits";
      EXPECT_TRUE(value_eq(written.at(40), Value::number(8)));
    }
    // A third delivery of the same completion finds the ticket retired and changes nothing.
    EXPECT_EQ(f.deliver(Fixture::head(sent), answer).status, Status::Retired)
        << "settled once";
  }
}

TEST(WorkDelivery, AMutationsAnswerWritesItsResultSlot) {
  // The slot's stored value before the answer 8: a change is written and
  // drops the cached value of the derive that aliases the slot; an equal
  // value writes nothing and keeps it.
  struct Case {
    const char* label;
    double stored;
    bool written;
  };
  for (const Case& c : {Case{"a changed value", 1, true}, Case{"an equal value", 8, false}}) {
    Fixture f;
    f.core_host->slots.assign(41, Value::none());
    // The stored value decides the case: 1 differs from the answer 8, while 8 equals it.
    f.core_host->slots[40] = Value::number(c.stored);
    // Derive 0 aliases slot 39 and derive 1 aliases slot 40. The cache below is keyed by these
    // positions, not by slot numbers.
    f.core_host->derive_table = {DeriveEntry{DeriveEntry::Kind::SlotAlias, 39},
                                 DeriveEntry{DeriveEntry::Kind::SlotAlias, 40}};
    f.core_host->derive_cache = {{0, Value::number(0)}, {1, Value::number(c.stored)}};
    WorkItem sent = f.mutation_call();
    TurnOutput applied;
    // Copies the writes out during the delivery, because the turn's output is not part of the
    // delivery result.
    f.session.apply_outcome = [&](TurnOutput& out) { applied.slot_writes = out.slot_writes; };
    EXPECT_EQ(f.deliver(Fixture::head(sent), CalledAnswer{wire(Value::number(8))}).status,
              Status::Delivered)
        << c.label;
    ASSERT_EQ(applied.slot_writes.count(40), c.written ? 1u : 0u) << c.label;
    if (c.written) {
      EXPECT_TRUE(value_eq(applied.slot_writes.at(40), Value::number(8)));
    }
    // Entry 1 goes exactly when slot 40 is written; keeping it after a change would serve the old
    // value 1.
    EXPECT_EQ(f.core_host->derive_cache.count(1), c.written ? 0u : 1u) << c.label;
    // Slot 39 is not touched, so dropping entry 0 would be needless recomputation.
    EXPECT_EQ(f.core_host->derive_cache.count(0), 1u) << c.label << ": another slot's derive";
    EXPECT_EQ(f.book->classify_ticket(sent), TicketClass::Retired) << c.label;
  }
}

// Where the plan places resource slots, the completion turn writes the
// answered resource's group: a value with its flags; a failure with its
// flags and the last good value left; a group outside the slots traps.
TEST(WorkDelivery, TheCompletionTurnWritesTheResourcesSlots) {
  // Resource 1's group is slots 14 (value), 15 (loading), 16 (failed) and
  // 17 (book flag).
  struct Case {
    const char* label;
    std::uint32_t base;
    AppCallOutcome answer;
    Status status;
    // None stands for the failure case, where the last good value must be left in place, and for
    // the trapped one.
    std::optional<double> value;  // slot 14; none: not written
    bool failed;
  };
  const Case cases[] = {
      {"a value", 10, wire(Value::number(5)), Status::Delivered, 5, false},
      {"a failure", 10, CallFailure{CallFailure::Kind::Unavailable, "down", std::nullopt},
       Status::Delivered, std::nullopt, true},
      {"a group outside the slots", 30, wire(Value::number(5)), Status::TurnFailed, std::nullopt,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    f.core_host->slots.assign(24, Value::none());
    // The last good value. It differs from the answer 5, so the value case has a change to write.
    f.core_host->slots[14] = Value::number(1);
    f.core_host->data_slots = DataSlotLayout{c.base, 20};
    TurnOutput applied;
    f.session.apply_outcome = [&](TurnOutput& out) { applied.slot_writes = out.slot_writes; };
    WorkItem call = f.request(1);
    WorkAnswer answer = CalledAnswer{c.answer};
    EXPECT_EQ(f.deliver(Fixture::head(call), answer).status, c.status);
    // A trapped turn hands nothing over, not even the flags, so there are no writes to inspect.
    if (c.status != Status::Delivered) {
      EXPECT_TRUE(applied.slot_writes.empty());
      continue;
    }
    const auto& w = applied.slot_writes;
    // A failure must not name slot 14 at all; writing the old value back would also be wrong.
    ASSERT_EQ(w.count(14), c.value ? 1u : 0u);
    if (c.value) {
      EXPECT_TRUE(value_eq(w.at(14), Value::number(*c.value)));
    }
    // Required before the lookups below, since at() throws for a slot that was not written.
    ASSERT_TRUE(w.count(15) && w.count(16) && w.count(17));
    EXPECT_TRUE(value_eq(w.at(15), Value::boolean(false)));
    EXPECT_TRUE(value_eq(w.at(16), Value::boolean(c.failed)));
    // After a failure the book flag must be written, but its value is not checked here.
    if (!c.failed) {
      EXPECT_TRUE(value_eq(w.at(17), Value::boolean(true)));
    }
  }
}

// The completion turn commits no slots of its own here, as no resource slots are placed, so the
// committed list holds just the continuation's slot 5.
TEST(WorkDelivery, WithScheduledWorkTheContinuationsDueRunAfterTheCompletion) {
  Fixture f;
  fakes::FakeScheduledHost scheduled;
  // Armed, and listing slot 5 as written. The drain requires both: an unarmed row aborts it, and
  // the listed slots are noted before the run.
  scheduled.rows[0] = ContinuationRow{true, {5}, 9};
  scheduled.due.push_back({{0, 0, 0}, {{5, Value::number(2)}}, {}});
  scheduled.due.push_back({{50, 0, 0}, {{6, Value::number(3)}}, {}});  // later than the clock
  f.session.scheduled = &scheduled;
  WorkItem call = f.request(1);
  DeliveryResult result = f.deliver(Fixture::head(call), CalledAnswer{wire(Value::number(1))});
  EXPECT_EQ(result.status, Status::Delivered);
  EXPECT_EQ(result.committed, std::vector<std::uint32_t>{5});
  // One run: the item due at 50 stays queued for a later delivery.
  EXPECT_EQ(scheduled.runs, 1u);
  EXPECT_EQ(f.book->classify_ticket(call), TicketClass::Retired);
}

// Checks the order of the host calls as well as the result, through three deliveries: one that
// commits, one for another session, and one whose turn fails.
TEST(WorkDelivery, ThePumpsEntryReadsTheClockAndFilesOneEntry) {
  Fixture f;
  WorkItem call = f.request(1);
  fakes::FakeDeliveryHost host;
  // The clock reads 30 and the previous reading was 10, so the call list below shows an advance of
  // 20.
  host.clock = 30;
  host.last_reading = 10;
  fakes::FakeSessionJournal journal;
  Status status = deliver_app_answer(host, f.session, journal, Fixture::head(call),
                                     CalledAnswer{wire(Value::number(1))});
  EXPECT_EQ(status, Status::Delivered);
  // The session's after-turn work runs inside the delivery, after the
  // committed completion turn.
  EXPECT_EQ(host.calls,
            (std::vector<std::string>{"fence", "read", "due 30", "advance 20", "reading 30",
                                      "after", "reading none", "due 30"}));
  // One delivery files one entry, with the ticket it answered and the clock it read.
  ASSERT_EQ(journal.filed.size(), 1u);
  EXPECT_EQ(journal.filed[0].input.kind, kJournalDeliveryKind);
  EXPECT_EQ(journal.filed[0].input.ticket, call.ticket);
  EXPECT_EQ(journal.filed[0].clock, 30);

  // Another session's completion reads no clock and is journalled with its
  // status.
  host.calls.clear();
  AppCallHeader other = Fixture::head(call);
  other.session = 9;
  EXPECT_EQ(deliver_app_answer(host, f.session, journal, other, CalledAnswer{}),
            Status::OtherSession);
  // The session check refuses before the clock is read, so there is no read, no advance and no
  // after-turn work.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"fence", "reading none"}));
  EXPECT_EQ(static_cast<std::uint8_t>(journal.filed.back().status), 5u);

  // A completion turn that did not commit leaves no after-turn work.
  host.calls.clear();
  // With no clock to read, the due and advance steps disappear from the list too.
  host.clock.reset();
  WorkItem again = f.request(1);
  // Refuses the completion turn, which is why "after" is missing from the calls below.
  f.turns.refusals.push_back(TurnError::exhausted());
  EXPECT_EQ(deliver_app_answer(host, f.session, journal, Fixture::head(again),
                               CalledAnswer{wire(Value::number(1))}),
            Status::TurnFailed);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"fence", "read", "reading none"}));
}

}  // namespace
}  // namespace telso

namespace telso {
namespace {

// Drives the pump's interface from end to end: a call is taken from the book, answered with a
// failure, and the result is read back from the book, the journal and the engine.
TEST(BookAppCalls, TakesTheBooksCallsAndDeliversTheirAnswers) {
  Fixture f;
  Engine engine;
  engine.session_id = kSession;
  engine.shown = kCarrier;
  engine.running.emplace();
  engine.running->plan = f.plan;
  engine.running->core = std::make_unique<CoreState>();
  // The engine gets its own core state but shares the fixture's host, so the calls object reaches
  // the same book that f.book points to.
  engine.running->core->host_context = f.core.host_context;
  // The session's journal outlives each delivery's side.
  struct Forward final : JournalRecorder {
    // A SessionSide owns its recorder and is made anew by the callback, so this one only passes
    // entries on to a journal that the test keeps.
    explicit Forward(fakes::FakeSessionJournal& to) : to(to) {}
    void record(std::string url, JournalInput input, SessionStatus status,
                std::vector<std::uint64_t> committed, std::optional<std::uint64_t> mark,
                double clock) override {
      to.record(std::move(url), std::move(input), status, std::move(committed), mark, clock);
    }
    fakes::FakeSessionJournal& to;
  };
  fakes::FakeSessionJournal filed;
  fakes::FakeSessionJournal* journal = &filed;
  // Keeps references to the fixture's turns and pool; both outlive it because f is declared first.
  BookAppCalls calls(
      [&filed](Engine&) {
        return BookAppCalls::SessionSide{std::make_unique<fakes::FakeDeliveryHost>(),
                                         std::make_unique<Forward>(filed)};
      },
      f.turns, f.pool);
  TurnRequests asked;
  asked.emplace(
      1, NewRequest{
             {Value::number(1)}, "profile", app_call_work("profile", "profile", {}), false, false});
  auto work = f.book->prepare_work(*f.plan, f.pool, nullptr, std::move(asked));
  ASSERT_TRUE(work.ok());
  f.book->complete_work(std::move(work).value(), 0);
  // Only completed work can be taken, and taking it empties the book's list, so the second call
  // finds nothing.
  std::vector<OutgoingCall> out = calls.take_outgoing_app_calls(engine);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(calls.take_outgoing_app_calls(engine).empty());

  AppCallCompletion completion;
  completion.header = Fixture::head(out[0].work);
  // No code is given, only the message, which is what the book must remember for resource 1.
  completion.outcome = CallFailure{CallFailure::Kind::Unavailable, "down", std::nullopt};
  calls.deliver_app_answer(engine, completion);
  // The delivery itself returns nothing, so the status is read through last_status.
  EXPECT_EQ(calls.last_status(), DeliveryStatus::Delivered);
  EXPECT_EQ(f.book->failure_message(1), std::optional<std::string>("down"));
  ASSERT_NE(journal, nullptr);
  EXPECT_EQ(journal->filed.size(), 1u);
  // The answer is counted in the engine's own delivery records, not in the fixture's.
  EXPECT_EQ(engine.deliveries.answers, 1u);
}

}  // namespace
}  // namespace telso
