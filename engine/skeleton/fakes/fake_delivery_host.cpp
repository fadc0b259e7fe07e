/*
 * Stands in for a delivery host by appending one text entry to calls for each overridden step, so
 * a test can compare the whole order at once. Answers come from public fields set beforehand:
 * due_by returns due whatever reading it is given, and read_host_clock returns clock. Only
 * advance_clock changes state beyond the log, moving last_reading and leaving clock alone.
 */
#include "engine/skeleton/fakes/fake_delivery_host.h"

namespace telso::fakes {

namespace {
std::string number(double x) {
  std::string text = std::to_string(x);
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}
}  // namespace

void FakeDeliveryHost::apply_app_fence() {
  calls.push_back("fence");
}

std::optional<double> FakeDeliveryHost::read_host_clock() {
  calls.push_back("read");
  return clock;
}

bool FakeDeliveryHost::due_by(double reading) {
  calls.push_back("due " + number(reading));
  return due;
}

void FakeDeliveryHost::run_clock_step(double reading) {
  calls.push_back("step " + number(reading));
}

void FakeDeliveryHost::advance_clock(double delta) {
  calls.push_back("advance " + number(delta));
  last_reading += delta;
}

void FakeDeliveryHost::set_current_reading(std::optional<double> reading) {
  calls.push_back(reading ? "reading " + number(*reading) : std::string("reading none"));
}

void FakeDeliveryHost::after_completion_turn(const std::vector<std::uint32_t>& committed) {
  std::string call = "after";
  for (std::uint32_t slot : committed) call += " " + std::to_string(slot);
  calls.push_back(std::move(call));
}

}  // namespace telso::fakes
