// Arbitrary completion records (heads, tickets, answer kinds, value bytes,
// headers and bodies) delivered to a session with a small book: every
// delivery answers a known status, and the book's tickets stay consistent.
#include <cstddef>
#include <cstdint>
#include <set>

#include "engine/core-data/src/data_values.h"
#include "engine/core-data/src/json_body_decoder.h"
#include "engine/core-data/src/session_data_book.h"
#include "engine/core-data/tests/book_plan.h"
#include "engine/core-data/tests/work_pool.h"
#include "engine/core-engine/delivery/work_delivery.h"
#include "engine/core-plan/core_host.h"
#include "engine/skeleton/fakes/fake_turn_runner.h"
#include "support/check.h"

using namespace telso;

namespace {

constexpr std::uint64_t kSession = 7;
// Deliveries copy the tag and reply identity of this carrier into their heads, so a head differs
// from it only where the input asks for that.
const ShownIdentity kCarrier{11, kSession, 99};

// Turns the input into bounded choices. Reads past the end yield zeros instead of failing, so an
// input of any length drives the harness to its end and the same input replays the same steps.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t half() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  std::vector<std::uint8_t> run() {
    std::size_t n = std::min<std::size_t>(byte() % 48, size_ - std::min(at_, size_));
    std::vector<std::uint8_t> out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }
  // The bytes are taken as they come, up to 47 of them, so codes, messages and header texts may
  // hold zero bytes or invalid UTF-8.
  std::string text() {
    auto bytes = run();
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// One byte picks the kind by its remainder by 6. Remainders 4 and 5 both reach the canvas answer,
// so a byte of 10 (10 % 6 = 4) and one of 11 give the same kind.
WorkAnswer answer_of(Bytes& in) {
  switch (in.byte() % 6) {
    case 0: {
      ResponseAnswer r;
      r.status = in.half();
      for (int i = in.byte() % 3; i > 0; --i) r.headers.emplace_back(in.text(), in.text());
      r.body = in.run();
      return r;
    }
    case 1:
      // The remainder keeps the cast value between 0 and 4.
      return FailedAnswer{static_cast<FailedAnswer::Kind>(in.byte() % 5), in.text()};
    case 2:
      // An odd byte gives the app's own failure with arbitrary texts. An even one gives raw bytes
      // in place of an encoded value, which may fail to decode or have the wrong type.
      if (in.byte() & 1)
        return CalledAnswer{CallFailure{CallFailure::Kind::Unavailable, in.text(), in.text()}};
      return CalledAnswer{in.run()};
    case 3:
      return DurableCompletion{};
    default:
      // The first field ranges from 4 to 203 (4 + 199), so the narrowing cast loses nothing.
      return CanvasAnswer{static_cast<std::uint8_t>(4 + in.byte() % 200), in.run()};
  }
}

}  // namespace

// Builds a fresh book per input, then lets the bytes choose between issuing work and delivering a
// completion, checking the book's counters around each delivery. Nothing carries over between
// inputs, so a failing input reproduces alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing::BookPlan b;
  b.resource("profile", "profile", b.number, false);
  b.mutation("save", 40, b.number, 2, {1});
  DataBookParts parts;
  parts.plan = b.shared();
  // Taken before parts is moved into the book below; the session and the issuing lambda both need
  // the plan afterwards.
  SharedPlan plan = parts.plan;
  // The positions matter: the requests below are keyed 0 for items and 1 for profile.
  parts.resources.resize(2);
  parts.resources[0].name = "items";
  parts.resources[0].source = "items";
  parts.resources[0].fetch = b.fetch;
  parts.resources[0].value_type = b.items;
  parts.resources[1].name = "profile";
  parts.resources[1].source = "profile";
  parts.resources[1].value_type = b.number;
  parts.mutations.resize(1);
  parts.result_slots = {{40, 0}};
  parts.http = HttpSourceLink{};
  parts.http->build_request = [](const Plan&, const FetchRow&, std::span<const Value>,
                                 std::optional<std::string_view>)
      -> support::Result<HttpRequest, Value> { return HttpRequest{"GET", "u", {}, {}}; };
  // The real JSON decoder is used here, so response bodies made of input bytes reach it, while the
  // request builder and the fallback are constant.
  parts.http->decode_body = json_body_decoder();
  parts.http->fallback = [](const Plan&, const FetchRow&, std::uint32_t,
                            std::span<const std::uint8_t>, const ResponseDecoder*) {
    return generic_failure_value();
  };
  auto host = std::make_shared<CoreHost>();
  host->data_book = std::make_unique<SessionDataBook>(std::move(parts));
  // A view into the book that host owns; it stays valid because host lives to the end of the run.
  auto* book = static_cast<SessionDataBook*>(host->data_book.get());
  CoreState core;
  core.host_context = host;
  fakes::FakeTurnRunner turns;
  testing::CountingWorkPool pool;
  DeliveryRecords records;
  DeliverySession session;
  session.session_id = kSession;
  session.carrier = kCarrier;
  session.core = &core;
  session.plan = plan;
  session.turns = &turns;
  session.records = &pool;
  session.records_out = &records;

  Bytes in(data, size);
  std::vector<WorkItem> issued;
  // Puts one piece of work in flight the way a committed turn does: prepare, complete, then take
  // what goes out. A value of 3 asks for items, 4 for profile with argument 4, and 5 calls
  // mutation 0.
  auto issue_work = [&](std::uint8_t what) {
    TurnRequests asked;
    std::unique_ptr<StagedMutations> staged;
    double arg = what;
    if (what % 3 == 0) {
      asked.emplace(0, NewRequest{{Value::number(arg)}, "items", HttpRequest{"GET", "u", {}, {}},
                                  true, true});
    } else if (what % 3 == 1) {
      asked.emplace(1, NewRequest{{Value::number(arg)}, "profile",
                                  app_call_work("profile", "profile", {}), false, false});
    } else {
      TurnMutations calls;
      calls.calls.push_back(MutationCall{0, {}, "app"});
      MutationsAnswer answer = book->apply_turn_mutations(*plan, calls);
      // Any other alternative leaves staged null, and the work is then prepared with no mutation
      // in it.
      if (auto* s = std::get_if<std::unique_ptr<StagedMutations>>(&answer)) staged = std::move(*s);
    }
    auto work = book->prepare_work(*plan, pool, std::move(staged), std::move(asked));
    if (!work.ok()) return;
    book->complete_work(std::move(work).value(), 0);
    // Items stay in this list after they settle, so a later step can deliver the same work a
    // second time.
    for (auto& f : book->take_outgoing_fetches()) issued.push_back(f.work);
    for (auto& c : book->take_outgoing_calls()) issued.push_back(c.work);
  };

  // A status outside this set, such as RefusalReported, stops the run. The fake turns are given no
  // reported refusal here and the session no scheduled host.
  const std::set<DeliveryStatus> known{
      DeliveryStatus::Delivered,     DeliveryStatus::OtherSession, DeliveryStatus::NoCarrier,
      DeliveryStatus::Suspended,     DeliveryStatus::CopiesDiffer, DeliveryStatus::UnknownTicket,
      DeliveryStatus::Retired,       DeliveryStatus::Held,         DeliveryStatus::GoneQuietly,
      DeliveryStatus::TurnFailed,    DeliveryStatus::MessageReported};
  // The step cap bounds the cost of long inputs. A multiple of 4 issues work; otherwise the higher
  // bits bend the head. With op 0x81 (129 % 4 = 1) the head names session 8, and bit 0 marks a
  // clock reading as present.
  for (int step = 0; step < 64 && !in.done(); ++step) {
    std::uint8_t op = in.byte();
    if (op % 4 == 0) {
      issue_work(in.byte());
      continue;
    }
    AppCallHeader head;
    if (!issued.empty() && (op & 0x10) == 0) head.work = issued[in.byte() % issued.size()];
    // Replaces the ticket but keeps the rest of the work item, so the head may pair a real ticket
    // number with work it was not issued for.
    if (op & 0x20) head.work.ticket = in.half();
    head.ticket = head.work.ticket;
    head.ticket_again = (op & 0x40) ? head.ticket + 1 : head.ticket;
    head.session = (op & 0x80) ? kSession + 1 : kSession;
    head.tag = (op & 0x08) ? 0 : kCarrier.tag;
    head.reply_identity = kCarrier.reply_identity;
    TicketCounter before = book->next_ticket();
    std::size_t in_flight = book->in_flight_count();
    DeliveryResult result = deliver_work_completion(session, head, answer_of(in), op & 1, in.half());
    support::expect(known.count(result.status) == 1, "a known delivery status");
    // Issuing happens in issue_work alone, so the counter read just before the delivery must still
    // hold after it. The in-flight count may fall, as the delivery can settle a ticket, but not
    // rise.
    support::expect(book->next_ticket() == before, "deliveries issue no tickets");
    support::expect(book->in_flight_count() <= in_flight, "deliveries admit nothing");
    // Other statuses are left unchecked here, since a failed turn keeps its ticket admitted for
    // another delivery.
    if (result.status == DeliveryStatus::Delivered)
      support::expect(book->classify_ticket(head.work) != TicketClass::Admitted,
                      "a delivered ticket is settled");
  }
  std::vector<std::uint8_t> state;
  // The bytes are not compared with anything; the call makes the encoder walk whatever state the
  // deliveries left.
  book->encode_state(false, state);
  return 0;
}
