#include "engine/core-engine/session_delivery_host.h"

#include "engine/core-engine/host_commands.h"
#include "engine/core-engine/session_clock.h"
#include "engine/core-plan/core_host.h"

namespace telso {

void SessionDeliveryHost::apply_app_fence() {
  (void)telso::apply_app_fence(session_, dispatcher_);
}

std::optional<double> SessionDeliveryHost::read_host_clock() {
  return telso::read_host_clock(session_);
}

// Continuations and due mutations run inside the delivery; other due work
// (timers, polls, live time) waits for a clock step.
bool SessionDeliveryHost::due_by(double reading) {
  if (!session_.booted()) return false;
  bool live = session_.clock.active_clock != nullptr;
  std::optional<DueEntry> due = next_due_work(session_, dispatcher_, live);
  return due && due->kind != kDueReady && due->kind != kDueQueued &&
         due_time_key(due->time) <= due_time_key(reading);
}

void SessionDeliveryHost::run_clock_step(double reading) {
  std::optional<ArmedDeadline> armed = arm_clock(session_, dispatcher_);
  if (!armed) return;
  ClockStep step;
  step.time = reading;
  step.deadline = &*armed;
  step.reading = reading;
  (void)dispatcher_.run_clock_step(session_, step);
  session_.journal.settled = false;
}

void SessionDeliveryHost::advance_clock(double delta) {
  (void)telso::advance_clock(session_, delta);
}

double SessionDeliveryHost::last_clock_reading() const {
  return plan_clock(session_);
}

void SessionDeliveryHost::set_current_reading(std::optional<double> reading) {
  if (!session_.booted()) return;
  if (CoreHost* host = downcast_core_host(*session_.running->core)) host->event_clock = reading;
}

std::string SessionDeliveryHost::current_url() const {
  return session_.location.current_url;
}

// The plan's commands of the completion turn reach their takers as after an
// input turn's; nothing ran a handler, so there is no source node.
void SessionDeliveryHost::after_completion_turn(const std::vector<std::uint32_t>&) {
  run_host_command(session_, std::nullopt);
}

}  // namespace telso
