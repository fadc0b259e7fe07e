/*
 * Lets a C host start, pump, query and close a worker that answers a plan's calls, by turning
 * opaque handles into the telso::MacCalls object and back. Start checks its arguments and copies
 * the plan and directory before handing everything to start_mac_calls. The host then owns the
 * returned handle: pump and idle borrow it, and close deletes it, after which it must not be used.
 */
#include "engine/api/telso_mac_calls.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/telso_engine.h"
#include "engine/core-engine/app_call_services.h"
#include "engine/core-engine/mac_call_worker.h"

namespace {

telso::MacCalls* from_handle(TelsoMacCalls* calls) {
  return reinterpret_cast<telso::MacCalls*>(calls);
}
const telso::MacCalls* from_handle(const TelsoMacCalls* calls) {
  return reinterpret_cast<const telso::MacCalls*>(calls);
}

// The directory must be NUL-terminated, as strlen runs before the UTF-8 check.
bool usable_directory(const char* data_directory) {
  if (data_directory == nullptr) return false;
  const std::size_t length = std::strlen(data_directory);
  return length > 0 &&
         telso::check_utf8_pair(reinterpret_cast<const uint8_t*>(data_directory), length).ok();
}

}  // namespace

TelsoMacCalls* telso_mac_calls_start(const uint8_t* plan_bytes, size_t plan_length,
                                     const uint8_t* reserved_bytes, size_t reserved_length,
                                     const char* data_directory, void* wake_context,
                                     TelsoMacCallsWake wake, TelsoMacCallsRelease release) {
  (void)reserved_bytes;
  // Without a release nothing could tell the host its context is free, and
  // without a wake the host would never learn of answers.
  if (release == nullptr) return nullptr;
  if (wake == nullptr || plan_bytes == nullptr || plan_length == 0 || reserved_length != 0 ||
      !usable_directory(data_directory)) {
    // No worker has received the context yet, so it is released here; past this point that duty
    // goes with the callbacks.
    release(wake_context);
    return nullptr;
  }
  std::vector<std::uint8_t> plan(plan_bytes, plan_bytes + plan_length);
  auto calls = telso::start_mac_calls(std::move(plan), std::string(data_directory),
                                      telso::MacCallsCallbacks{wake_context, wake, release},
                                      telso::app_call_services());
  // Ownership moves from the smart pointer to the raw handle, so only a close frees it.
  return reinterpret_cast<TelsoMacCalls*>(calls.release());
}

uint8_t telso_mac_calls_pump(TelsoMacCalls* calls, TelsoEngine* session) {
  if (calls == nullptr || session == nullptr) return 0;
  return telso::pump_mac_calls(*from_handle(calls), *telso::from_handle(session)) ? 1 : 0;
}

uint8_t telso_mac_calls_idle(const TelsoMacCalls* calls) {
  return calls != nullptr && from_handle(calls)->outstanding == 0 ? 1 : 0;
}

void telso_mac_calls_close(TelsoMacCalls* calls) {
  // The cast back matters: delete must see the real MacCalls type to run its destructor.
  delete from_handle(calls);
}
