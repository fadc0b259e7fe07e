/*
 * Carries a session's native calls to a worker thread and brings the answers back, over one
 * channel each way. On the session's side, pump_mac_calls collects answers, delivers them through
 * the book and sends queued calls only once nothing is outstanding. On the worker's side,
 * run_worker starts the core, passes each request to dispatch_app_call and wakes the host when a
 * batch is done. Either side stops by dropping its channel ends, which the other notices at its
 * next receive or send.
 */
#include "engine/core-engine/mac_call_worker.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "engine/core-engine/journal_trim.h"
#include "engine/core-engine/reply_identity.h"
#include "plan/value_codec.h"
#include "support/check.h"
#include "support/named_thread.h"

namespace telso {
namespace {

// Calls the host's release when the worker's state goes, whichever way it
// goes: at the worker's end, or unrun when its thread could not start.
class HostCallbacks {
 public:
  explicit HostCallbacks(MacCallsCallbacks callbacks) : callbacks_(callbacks) {}
  // A copy would call release a second time for the same context.
  HostCallbacks(const HostCallbacks&) = delete;
  HostCallbacks& operator=(const HostCallbacks&) = delete;
  ~HostCallbacks() { callbacks_.release(callbacks_.context); }

  void wake() const { callbacks_.wake(callbacks_.context, 0); }

 private:
  MacCallsCallbacks callbacks_;
};

struct WorkerState {
  WorkerState(MacCallsCallbacks host, ChannelReceiver<AppCallRequestBatch> request_end,
              ChannelSender<AppCallCompletionBatch> completion_end, std::string directory,
              std::vector<std::uint8_t> plan_copy, std::shared_ptr<AppCoreStarter> core_starter)
      : callbacks(host),
        requests(std::move(request_end)),
        completions(std::move(completion_end)),
        data_directory(std::move(directory)),
        plan(std::move(plan_copy)),
        starter(std::move(core_starter)) {}

  // First, so that it goes last.
  HostCallbacks callbacks;
  ChannelReceiver<AppCallRequestBatch> requests;
  ChannelSender<AppCallCompletionBatch> completions;
  std::string data_directory;
  std::vector<std::uint8_t> plan;  // kept until the core has started
  std::shared_ptr<AppCoreStarter> starter;
};

// A missing starter gives an error result just like a failed start, so the worker keeps running
// and answers its calls with that text. A successful start must hold both pointers, because
// dispatch_app_call uses them without a check.
StartedCore start_core(WorkerState& state) {
  if (!state.starter) return support::Err{std::string(kNoAppCore)};
  StartedCore core = state.starter->start(state.data_directory);
  if (core.ok()) {
    support::expect(core->core != nullptr && core->revision != nullptr,
                    "a started application core with its revision counter");
  }
  return core;
}

CallFailure unavailable(std::string message) {
  return CallFailure{CallFailure::Kind::Unavailable, std::move(message), std::nullopt};
}

void run_worker(std::shared_ptr<WorkerState> state) {
  // Started here and not in start_mac_calls, so the caller does not wait for it and the core is
  // created and destroyed on the same thread.
  std::optional<StartedCore> core(start_core(*state));
  state->plan = {};

  while (std::optional<AppCallRequestBatch> batch = state->requests.receive()) {
    AppCallCompletionBatch answers;
    answers.reserve(batch->size());
    for (AppCallRequest& request : *batch) {
      AppCallOutcome outcome = dispatch_app_call(*core, request.name, request.arguments);
      // A failed call is answered too, in request order and under its own header. The pump
      // subtracts the number of answers from its outstanding count, so a skipped one would leave
      // the count above 0 and block the next batch.
      answers.push_back(AppCallCompletion{request.header, kAppCallReplyKind, std::move(outcome)});
      request.attachment = {};
      request.name = {};
      request.arguments = {};
    }
    batch.reset();
    if (!answers.empty()) {
      // The host closed its end: nothing can receive these any more.
      if (state->completions.send(std::move(answers))) break;
    }
    // Comes after the send, so a host that pumps on this wake finds the answers waiting.
    state->callbacks.wake();
  }

  // The order matters: the core goes before the completion channel, so the host sees the
  // disconnect only when the core is gone, and the callbacks outlive both.
  state->requests.drop();
  core.reset();
  state->completions.drop();
  state.reset();  // the release runs here, as the worker's last step
}

}  // namespace

std::unique_ptr<MacCalls> start_mac_calls(std::vector<std::uint8_t> plan,
                                          std::string data_directory, MacCallsCallbacks callbacks,
                                          AppCallServices services,
                                          const ThreadStarter& start_thread) {
  // Checked up front because HostCallbacks calls both pointers without testing them.
  support::expect(callbacks.wake != nullptr && callbacks.release != nullptr,
                  "wake and release callbacks");
  auto [request_sender, request_receiver] = make_channel<AppCallRequestBatch>();
  auto [completion_sender, completion_receiver] = make_channel<AppCallCompletionBatch>();
  // Shared because std::function needs a copyable callable, and the state itself cannot be copied.
  auto state = std::make_shared<WorkerState>(
      callbacks, std::move(request_receiver), std::move(completion_sender),
      std::move(data_directory), std::move(plan), std::move(services.core_starter));
  // The body holds the only reference to the state, so dropping it unrun destroys the state. It is
  // mutable so that it can hand that reference over to run_worker.
  std::function<void()> body = [state = std::move(state)]() mutable {
    run_worker(std::move(state));
  };
  auto thread = start_thread ? start_thread(kMacCallsThreadName, std::move(body))
                             : support::start_named_thread(kMacCallsThreadName, std::move(body));
  // A thread that did not start dropped the body, and with it the state and
  // the release; the system's reason is not kept.
  if (!thread.ok()) return nullptr;
  // Detached, so dropping the MacCalls never waits for a call in progress.
  thread->detach();
  auto calls = std::make_unique<MacCalls>();
  calls->requests = std::move(request_sender);
  calls->completions = std::move(completion_receiver);
  calls->book = std::move(services.book);
  return calls;
}

// The order of the checks decides the answer: a failed core start comes first, then arguments that
// do not decode to a list, then the name. Even the built-in revision call therefore needs a valid
// argument list.
AppCallOutcome dispatch_app_call(const StartedCore& core, std::span<const std::uint8_t> name,
                                 std::span<const std::uint8_t> arguments) {
  if (!core.ok()) return unavailable(core.error());
  auto decoded = decode_value_whole(arguments);
  if (!decoded.ok() || !decoded->is_list()) return unavailable(kExpectedArgumentList);
  const std::string_view call(reinterpret_cast<const char*>(name.data()), name.size());
  if (call == kLoadRevisionCall) {
    const std::uint64_t revision = core->revision->load(std::memory_order_acquire);
    // The count travels as a double, which is exact up to 2^53.
    return encode_value_bytes(Value::number(static_cast<double>(revision)));
  }
  auto answer = core->core->handle_host_call(call, decoded->items());
  if (!answer.ok()) return unavailable(answer.error());
  return encode_value_bytes(*answer);
}

bool pump_mac_calls(MacCalls& calls, Engine& session) {
  AppCallCompletionBatch received;
  // With nothing outstanding the completion channel is not read, so a worker that ended while idle
  // is noticed only at the send below.
  while (calls.outstanding > 0) {
    auto next = calls.completions.try_receive();
    if (std::holds_alternative<ChannelEmpty>(next)) return true;
    if (std::holds_alternative<ChannelDisconnected>(next)) return false;
    AppCallCompletionBatch& batch = std::get<AppCallCompletionBatch>(next);
    // The worker answers a batch as a whole, so 3 calls sent and 3 answers received bring the
    // count to 0. The minimum keeps the unsigned count from wrapping.
    calls.outstanding -= std::min<std::uint64_t>(calls.outstanding, batch.size());
    if (received.empty()) {
      received = std::move(batch);
    } else {
      for (AppCallCompletion& completion : batch) received.push_back(std::move(completion));
    }
  }

  for (AppCallCompletion& completion : received) {
    // Asked again before each answer, since a delivery runs against the session and may change its
    // state.
    if (!session.booted()) return false;
    // This is the journal's end position, not its length: base 10 with 4 entries and base 13 with
    // 1 entry both give 14. Comparing ends shows whether the delivery added entries.
    const std::uint64_t end = session.journal.base + session.journal.entries.size();
    calls.book->deliver_app_answer(session, std::move(completion));
    if (session.journal.base + session.journal.entries.size() != end) {
      trim_session_journal(session);
    }
  }

  if (!session.booted()) return false;
  std::vector<OutgoingCall> outgoing;
  // Without a book nothing is ever sent, so the count stays 0 and the delivery loop above, which
  // uses the book unchecked, has nothing to deliver.
  if (calls.book) outgoing = calls.book->take_outgoing_app_calls(session);
  if (outgoing.empty()) return true;
  // Taken after the empty check, so an idle pump does not create an identity. All requests of the
  // batch carry the same one.
  const ShownIdentity shown = shown_identity(session);
  AppCallRequestBatch batch;
  batch.reserve(outgoing.size());
  for (OutgoingCall& call : outgoing) {
    AppCallRequest request;
    request.header.work = call.work;
    request.header.ticket = call.work.ticket;
    request.header.session = session.session_id;
    request.header.tag = shown.tag;
    request.header.ticket_again = call.work.ticket;
    request.header.reply_kind = kAppCallReplyKind;
    request.header.reply_identity = shown.reply_identity;
    // The call's source travels as the request's attachment.
    request.attachment.assign(call.call.source.begin(), call.call.source.end());
    request.name.assign(call.call.name.begin(), call.call.name.end());
    request.arguments = std::move(call.call.arguments);
    batch.push_back(std::move(request));
  }
  // A plain assignment is enough, because the loop at the top ends with the count at 0.
  calls.outstanding = batch.size();
  // A worker that has ended keeps the count: every later pump finds it gone.
  return !calls.requests.send(std::move(batch)).has_value();
}

}  // namespace telso
