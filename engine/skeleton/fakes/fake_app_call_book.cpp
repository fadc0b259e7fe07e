/*
 * Stands in for the native-call side of a session by recording each request and answering takes
 * from scripted queues. App calls drain the session's data book, if it has one, and then come from
 * the script. Answers to them settle the ticket with that book. Fetch takes and work answers never
 * touch the book. Both kinds of delivery can append a journal entry that carries the session's
 * current URL.
 */
#include "engine/skeleton/fakes/fake_app_call_book.h"

namespace telso::fakes {

std::vector<OutgoingCall> FakeAppCallBook::take_outgoing_app_calls(Engine& session) {
  calls.push_back("take");
  DataBook* book = data_book_of(session);
  // Without a book the scripted list stays queued for a later take.
  if (book == nullptr) return {};
  (void)book->take_outgoing_calls();
  if (queued.empty()) return {};
  std::vector<OutgoingCall> next = std::move(queued.front());
  queued.pop_front();
  return next;
}

void FakeAppCallBook::deliver_app_answer(Engine& session, AppCallCompletion completion) {
  calls.push_back("deliver " + std::to_string(completion.header.ticket));
  if (DataBook* book = data_book_of(session)) {
    // No outcome is passed, so FakeDataBook would drop the ticket from flight and file no due
    // entry.
    book->settle_ticket(completion.header.work, std::nullopt, std::nullopt);
  }
  if (journal_deliveries) {
    JournalEntry entry;
    // With base 10 and 3 entries held, the new entry gets sequence 13.
    entry.sequence = session.journal.base + session.journal.entries.size();
    entry.url = session.location.current_url;
    entry.input.kind = kDeliveryEntryKind;
    session.journal.entries.push_back(std::move(entry));
  }
  // Moved last, because the header is read above.
  delivered.push_back(std::move(completion));
}

AppCallBook::Fetches FakeAppCallBook::take_outgoing_fetches(Engine&) {
  calls.push_back("take fetches");
  if (queued_fetches.empty()) return {};
  Fetches next = std::move(queued_fetches.front());
  queued_fetches.pop_front();
  return next;
}

void FakeAppCallBook::deliver_work_answer(Engine& session, const AppCallHeader& head,
                                          const WorkAnswer& answer) {
  calls.push_back("answer " + std::to_string(head.ticket));
  if (journal_deliveries) {
    JournalEntry entry;
    entry.sequence = session.journal.end();
    entry.url = session.location.current_url;
    entry.input.kind = kDeliveryEntryKind;
    session.journal.entries.push_back(std::move(entry));
  }
  delivered_answers.emplace_back(head, answer);
}

DataBook* FakeAppCallBook::data_book_of(Engine& session) {
  // Both pointers are tested before the downcast dereferences them.
  if (!session.running || !session.running->core) return nullptr;
  CoreHost* host = downcast_core_host(*session.running->core);
  return host != nullptr ? host->data_book.get() : nullptr;
}

}  // namespace telso::fakes
