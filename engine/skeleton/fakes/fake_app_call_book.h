// FakeAppCallBook: the data book's side of native calls over the session's
// own data book: each take hands out the next scripted list of calls, each
// delivery settles its work item with the book and files one journal entry,
// and both are recorded in order. A session without a data book has no
// calls.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "engine/core-engine/app_call_book.h"
#include "engine/core-plan/core_host.h"

namespace telso::fakes {

class FakeAppCallBook final : public AppCallBook {
 public:
  static constexpr std::uint32_t kDeliveryEntryKind = 14;

  std::deque<std::vector<OutgoingCall>> queued;
  std::vector<AppCallCompletion> delivered;
  // Scripted fetch takes, and the fetch answers delivered, in order.
  std::deque<Fetches> queued_fetches;
  std::vector<std::pair<AppCallHeader, WorkAnswer>> delivered_answers;
  // "take", "deliver <ticket>", "take fetches", "answer <ticket>"
  std::vector<std::string> calls;
  // Whether a delivery files a journal entry, as a committed turn does.
  bool journal_deliveries = true;

  std::vector<OutgoingCall> take_outgoing_app_calls(Engine& session) override;

  void deliver_app_answer(Engine& session, AppCallCompletion completion) override;
  Fetches take_outgoing_fetches(Engine& session) override;
  void deliver_work_answer(Engine& session, const AppCallHeader& head,
                           const WorkAnswer& answer) override;

 private:
  static DataBook* data_book_of(Engine& session);
};

}  // namespace telso::fakes
