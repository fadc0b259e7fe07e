/*
 * Looks up the session's data book afresh for each take, and returns empty results when there is
 * none. Both answer paths meet in deliver_work_answer, which gathers the session's state for the
 * delivery.
 */
#include "engine/core-engine/delivery/book_app_calls.h"

#include "engine/core-plan/core_host.h"

namespace telso {

namespace {

DataBook* book_of(Engine& session) {
  // running is read only once booted() holds.
  if (!session.booted() || !session.running->core) return nullptr;
  CoreHost* host = downcast_core_host(*session.running->core);
  return host != nullptr ? host->data_book.get() : nullptr;
}

}  // namespace

std::vector<OutgoingCall> BookAppCalls::take_outgoing_app_calls(Engine& session) {
  DataBook* book = book_of(session);
  return book != nullptr ? book->take_outgoing_calls() : std::vector<OutgoingCall>{};
}

void BookAppCalls::deliver_app_answer(Engine& session, AppCallCompletion completion) {
  deliver_work_answer(session, completion.header, CalledAnswer{std::move(completion.outcome)});
}

BookAppCalls::Fetches BookAppCalls::take_outgoing_fetches(Engine& session) {
  DataBook* book = book_of(session);
  if (book == nullptr) return {};
  // Braces evaluate left to right, so fetches are taken before cancelled tickets.
  return Fetches{book->take_outgoing_fetches(), book->take_cancelled_tickets()};
}

void BookAppCalls::deliver_work_answer(Engine& session, const AppCallHeader& head,
                                       const WorkAnswer& answer) {
  DeliverySession s;
  s.session_id = session.session_id;
  s.carrier = session.shown;
  // Unlike the takes, an unbooted session does not return early; delivery runs with a null core.
  s.core = session.booted() ? session.running->core.get() : nullptr;
  if (session.booted()) s.plan = session.running->plan;
  s.turns = &turns_;
  s.records = &records_;
  s.records_out = &session.deliveries;
  s.journal_length = session.journal.end();
  SessionSide side = host_for_(session);
  // The qualifier is needed: unqualified, the name would find this class's own member.
  last_ = telso::deliver_app_answer(*side.host, s, *side.journal, head, answer);
}

}  // namespace telso
