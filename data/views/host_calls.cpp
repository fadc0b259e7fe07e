/*
 * Turns the host's untyped argument lists into typed calls on the view builders. Each call reads
 * its arguments leniently, then builds and flattens the record inside the callback given to
 * with_store, so no reference into the store is used once with_store returns.
 */
#include "data/views/host_calls.h"

#include "data/views/home_model.h"
#include "data/views/meeting_detail.h"

namespace sonvale {
namespace {

double millis_argument(std::span<const telso::Value> arguments, size_t index) {
  if (index < arguments.size() && arguments[index].is_number()) return arguments[index].as_number();
  return 0;
}

}  // namespace

support::Result<telso::Value, std::string> load_snapshot(StoreSlot& slot,
                                                         std::span<const telso::Value> arguments) {
  const double now_ms = millis_argument(arguments, 0);
  return with_store(
      slot, [&](SonvaleStore& store) { return to_telso_values(build_home_model(store, now_ms)); });
}

support::Result<telso::Value, std::string> load_meeting_detail(
    StoreSlot& slot, std::span<const telso::Value> arguments) {
  // Text copied into an owned string; an empty reference is passed on to the builder, not rejected
  // here.
  const std::string reference = !arguments.empty() && arguments[0].is_text()
                                    ? std::string(arguments[0].as_text())
                                    : std::string();
  const double now_ms = millis_argument(arguments, 1);
  return with_store(slot, [&](SonvaleStore& store) {
    return to_telso_values(build_meeting_detail(store, reference, now_ms));
  });
}

}  // namespace sonvale
