/*
 * Holds the small steps the session exports lean on: telling why a session cannot be used, keeping
 * or clearing its pending error, putting a status name into a text, and choosing an input's clock
 * reading.
 */
#include "engine/api/export_support.h"

#include "engine/core-engine/session_clock.h"

namespace telso {

support::Status<std::string> access_failure(const Engine& engine) {
  if (engine.booted()) return support::Unit{};
  if (!engine.pending_error.empty()) return support::Err{engine.pending_error};
  return support::Err{std::string(kNotBooted)};
}

void record(Engine& engine, std::optional<std::string> failure) {
  engine.pending_error = failure ? std::move(*failure) : std::string();
}

std::string status_text(std::string_view templ, SessionStatus status) {
  const std::string_view name = session_status_name(status).value_or("");
  std::string out;
  const size_t at = templ.find("{}");
  out.append(templ.substr(0, at));
  out.append(name);
  out.append(templ.substr(at + 2));
  return out;
}

bool usable_reading(double r) {
  return usable_clock_reading(r);
}

// Takes the larger of the queue's and the clock's last readings, then raises a live clock to it:
// with 5.0 held, a clock saying 4.8 stamps 5.0.
std::optional<double> stamp_reading(const Engine& engine) {
  std::optional<double> held = engine.ring.latest_reading();
  if (engine.clock.last_reading && (!held || *engine.clock.last_reading > *held)) {
    held = engine.clock.last_reading;
  }
  if (engine.clock.active_clock) {
    double r = engine.clock.active_clock();
    if (held && *held > r) r = *held;
    if (!usable_reading(r)) return std::nullopt;
    return r;
  }
  return held;
}

}  // namespace telso
