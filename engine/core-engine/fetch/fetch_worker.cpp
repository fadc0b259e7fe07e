/*
 * Carries HTTP work between a session and a worker thread over two channels. The worker gathers
 * queued batches, performs one request at a time and sends a completion batch after it, then wakes
 * the host. The pump runs on the session's side: it delivers what arrived, then sends new fetches
 * and cancellations. The threads exchange data through the channels, and the count of outstanding
 * fetches belongs to the pump's side.
 */
#include "engine/core-engine/fetch/fetch_worker.h"

#include <algorithm>
#include <deque>
#include <set>
#include <utility>

#include "engine/core-engine/journal_trim.h"
#include "engine/core-engine/reply_identity.h"
#include "support/check.h"
#include "support/named_thread.h"

namespace telso {

namespace {

struct FetchState {
  std::shared_ptr<HttpFetcher> fetcher;
  std::function<void()> wake;
  ChannelReceiver<FetchRequestBatch> requests;
  ChannelSender<FetchCompletionBatch> completions;
};

// Moves a batch's requests behind the waiting ones and drops the waiting
// requests it cancels; answers how many were dropped.
std::uint64_t take_batch(std::deque<FetchRequest>& waiting, FetchRequestBatch batch) {
  // The batch's own requests join the queue before its cancellations apply, so a ticket requested
  // and cancelled in one batch is dropped as well.
  for (FetchRequest& request : batch.requests) waiting.push_back(std::move(request));
  if (batch.cancelled.empty()) return 0;
  std::set<std::uint64_t> cancelled(batch.cancelled.begin(), batch.cancelled.end());
  auto before = waiting.size();
  std::erase_if(waiting, [&](const FetchRequest& r) { return cancelled.contains(r.head.ticket); });
  return before - waiting.size();
}

void run_fetch_worker(std::shared_ptr<FetchState> state) {
  std::deque<FetchRequest> waiting;
  bool open = true;
  while (open || !waiting.empty()) {
    std::uint64_t dropped = 0;
    // The blocking receive is used only when nothing waits; otherwise it would hold up requests
    // that are ready to perform.
    if (waiting.empty()) {
      std::optional<FetchRequestBatch> batch = state->requests.receive();
      if (!batch) break;
      dropped += take_batch(waiting, std::move(*batch));
    }
    // Drains the channel without blocking before each fetch, so that late cancellations still
    // catch waiting requests.
    while (open) {
      auto next = state->requests.try_receive();
      if (std::holds_alternative<ChannelEmpty>(next)) break;
      if (std::holds_alternative<ChannelDisconnected>(next)) {
        open = false;
        break;
      }
      dropped += take_batch(waiting, std::move(std::get<FetchRequestBatch>(next)));
    }
    // Nobody takes the answers once the host's end is gone.
    if (!open) break;
    FetchCompletionBatch answers;
    answers.dropped = dropped;
    // One request per pass: the loop returns to the channel between fetches, and each answer goes
    // out without waiting for the rest.
    if (!waiting.empty()) {
      FetchRequest request = std::move(waiting.front());
      waiting.pop_front();
      answers.answers.push_back(FetchCompletion{request.head, state->fetcher->fetch(request.request)});
    }
    // A batch whose cancellations matched nothing leaves nothing to report, so the host is not
    // woken.
    if (answers.answers.empty() && answers.dropped == 0) continue;
    if (state->completions.send(std::move(answers))) break;
    if (state->wake) state->wake();
  }
  state->requests.drop();
  state->completions.drop();
}

}  // namespace

std::unique_ptr<FetchWorker> start_fetch_worker(std::shared_ptr<HttpFetcher> fetcher,
                                                std::function<void()> wake,
                                                const ThreadStarter& start_thread) {
  support::expect(fetcher != nullptr, "a fetcher");
  auto [request_sender, request_receiver] = make_channel<FetchRequestBatch>();
  auto [completion_sender, completion_receiver] = make_channel<FetchCompletionBatch>();
  auto state = std::make_shared<FetchState>(FetchState{std::move(fetcher), std::move(wake),
                                                       std::move(request_receiver),
                                                       std::move(completion_sender)});
  // The state sits behind a shared pointer because std::function needs a copyable callable; a copy
  // then shares the channel ends.
  std::function<void()> body = [state = std::move(state)]() mutable {
    run_fetch_worker(std::move(state));
  };
  auto thread = start_thread ? start_thread(kFetchThreadName, std::move(body))
                             : support::start_named_thread(kFetchThreadName, std::move(body));
  if (!thread.ok()) return nullptr;
  // Nobody joins the thread; it ends when its channels disconnect.
  thread->detach();
  auto worker = std::make_unique<FetchWorker>();
  worker->requests = std::move(request_sender);
  worker->completions = std::move(completion_receiver);
  return worker;
}

bool pump_fetches(FetchWorker& worker, AppCallBook& book, Engine& session) {
  std::vector<FetchCompletion> received;
  bool ended = false;
  while (true) {
    auto next = worker.completions.try_receive();
    if (std::holds_alternative<ChannelEmpty>(next)) break;
    if (std::holds_alternative<ChannelDisconnected>(next)) {
      // Answers received before the disconnection are still delivered below; the end is reported
      // afterwards.
      ended = true;
      break;
    }
    FetchCompletionBatch& batch = std::get<FetchCompletionBatch>(next);
    std::uint64_t settled = batch.answers.size() + batch.dropped;
    // Dropped requests settle too. The subtraction is clamped so the unsigned count stops at zero:
    // 2 outstanding and 3 settled give 0.
    worker.outstanding -= std::min(worker.outstanding, settled);
    for (FetchCompletion& completion : batch.answers) received.push_back(std::move(completion));
  }

  for (FetchCompletion& completion : received) {
    // Checked before each delivery; once the session is not booted, the remaining answers are
    // discarded.
    if (!session.booted()) return false;
    const std::uint64_t end = session.journal.end();
    book.deliver_work_answer(session, completion.head, completion.answer);
    if (session.journal.end() != end) trim_session_journal(session);
  }
  if (ended || !session.booted()) return false;

  // Taken after the deliveries, so any fetches they queued leave in this same exchange.
  AppCallBook::Fetches taken = book.take_outgoing_fetches(session);
  // Cancellations alone are enough to send a batch.
  if (taken.fetches.empty() && taken.cancelled.empty()) return true;
  const ShownIdentity shown = shown_identity(session);
  FetchRequestBatch batch;
  batch.cancelled = std::move(taken.cancelled);
  batch.requests.reserve(taken.fetches.size());
  for (OutgoingFetch& fetch : taken.fetches) {
    FetchRequest request;
    request.head.work = fetch.work;
    request.head.ticket = fetch.work.ticket;
    request.head.session = session.session_id;
    request.head.tag = shown.tag;
    request.head.ticket_again = fetch.work.ticket;
    request.head.reply_kind = kAppCallReplyKind;
    request.head.reply_identity = shown.reply_identity;
    request.request = std::move(fetch.request);
    batch.requests.push_back(std::move(request));
  }
  // Cancellations do not lower the count here; the worker's dropped total does that later. Three
  // fetches and two cancellations add 3.
  worker.outstanding += batch.requests.size();
  // A value returned by send means the batch was not accepted, which the caller sees as false.
  return !worker.requests.send(std::move(batch)).has_value();
}

}  // namespace telso
