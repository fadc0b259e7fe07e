// The fetch worker: a thread per application that performs the sessions'
// HTTP work, and the pump step that moves a session's fetches to it and its
// answers back into the session. The session's thread never waits for the
// network.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core-data/outgoing_work.h"
#include "engine/core-data/work_answer.h"
#include "engine/core-engine/app_call_book.h"
#include "engine/core-engine/app_calls.h"
#include "engine/core-engine/batch_channel.h"
#include "engine/core-engine/engine.h"
#include "engine/core-engine/mac_call_worker.h"

namespace telso {

inline constexpr const char* kFetchThreadName = "telso.http";

// One fetch as it travels to the worker: the head a completion carries back
// unchanged, and the request.
struct FetchRequest {
  AppCallHeader head;
  HttpRequest request;
};

// Requests to perform and tickets cancelled since the last batch; the worker
// drops a cancelled request it has not sent yet.
struct FetchRequestBatch {
  std::vector<FetchRequest> requests;
  std::vector<std::uint64_t> cancelled;
};

struct FetchCompletion {
  AppCallHeader head;
  WorkAnswer answer;
};

// Answers in the order they were performed, and the count of requests
// dropped as cancelled since the last batch.
struct FetchCompletionBatch {
  std::vector<FetchCompletion> answers;
  std::uint64_t dropped = 0;
};

struct FetchBounds {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds read{30'000};
  std::size_t body = std::size_t{8} << 20;
};

// Performs one request: any status is a Response; a transport failure is
// Failed. Called on the worker thread only.
class HttpFetcher {
 public:
  virtual ~HttpFetcher() = default;
  virtual WorkAnswer fetch(const HttpRequest& request) = 0;
};

// The host's end of the worker. Dropping it disconnects both channels; the
// worker ends after the request it is performing.
struct FetchWorker {
  ChannelSender<FetchRequestBatch> requests;
  ChannelReceiver<FetchCompletionBatch> completions;
  // Fetches sent and not yet answered or dropped.
  std::uint64_t outstanding = 0;
};

// The worker takes every batch queued before it performs its next request,
// so a cancellation reaches requests still waiting from earlier batches.
// `wake` runs on the worker thread after each batch it sends. None when
// the thread cannot be started.
std::unique_ptr<FetchWorker> start_fetch_worker(std::shared_ptr<HttpFetcher> fetcher,
                                                std::function<void()> wake,
                                                const ThreadStarter& start_thread = {});

// One exchange on the session's thread: answers that arrived are delivered
// (trimming the journal after a delivery that grew it), then the session's
// fetches and cancelled tickets go out as one batch. Never waits. False when
// the worker has ended or the session did not boot.
bool pump_fetches(FetchWorker& worker, AppCallBook& book, Engine& session);

}  // namespace telso
