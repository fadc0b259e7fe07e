// The native-call worker of one window: a thread that owns the application
// core and answers the plan's native calls in batches, and the pump that
// moves a session's calls to it and its answers back into the session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/core-engine/app_call_services.h"
#include "engine/core-engine/app_calls.h"
#include "engine/core-engine/batch_channel.h"
#include "engine/core-engine/engine.h"
#include "support/result.h"

namespace telso {

inline constexpr const char* kMacCallsThreadName = "telso.mac.calls";
// The one call the worker answers itself, from the core's revision counter.
inline constexpr std::string_view kLoadRevisionCall = "loadRevision";
inline constexpr const char* kExpectedArgumentList = "Expected an Telso argument list";

using MacCallsWake = void (*)(void* context, std::uint32_t flag);
using MacCallsRelease = void (*)(void* context);

// The host's callbacks and their context. The wake runs on the worker thread
// after each answered batch; the release runs once and only once, when
// nothing will use the context any more.
struct MacCallsCallbacks {
  void* context = nullptr;
  MacCallsWake wake = nullptr;
  MacCallsRelease release = nullptr;
};

// What the host holds for one worker. Dropping it disconnects both
// channels; the worker then ends on its own.
struct MacCalls {
  ChannelSender<AppCallRequestBatch> requests;
  ChannelReceiver<AppCallCompletionBatch> completions;
  // Calls sent and not yet answered; no new batch goes out while above 0.
  std::uint64_t outstanding = 0;
  std::shared_ptr<AppCallBook> book;
};

// How the worker's thread is started; tests replace it to see a start that
// fails.
using ThreadStarter =
    std::function<support::Result<std::thread, std::string>(std::string, std::function<void()>)>;

// Starts the worker on its own detached thread. When the thread cannot be
// started everything handed over is dropped, the release has run, and the
// answer is none.
std::unique_ptr<MacCalls> start_mac_calls(std::vector<std::uint8_t> plan,
                                          std::string data_directory, MacCallsCallbacks callbacks,
                                          AppCallServices services,
                                          const ThreadStarter& start_thread = {});

// The started core, or the text of its start failure.
using StartedCore = support::Result<AppCoreHandle, std::string>;

// The answer to one call, on the worker.
AppCallOutcome dispatch_app_call(const StartedCore& core, std::span<const std::uint8_t> name,
                                 std::span<const std::uint8_t> arguments);

// One exchange, on the session's thread: answers that arrived are delivered
// into the session (trimming its journal after a delivery that grew it), then
// the session's queued calls go out as one batch. Never waits. False when the
// worker has ended or the session did not boot.
bool pump_mac_calls(MacCalls& calls, Engine& session);

}  // namespace telso
