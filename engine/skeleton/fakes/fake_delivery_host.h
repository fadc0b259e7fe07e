// FakeDeliveryHost: the session's steps around a delivery, recorded in
// order ("fence", "read", "due 5", "step 5", "advance 3", "reading 5",
// "reading none",
// "after 2 5" for the after-turn work with the committed slots), with a scripted clock and due
// answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core-engine/delivery_host.h"

namespace telso::fakes {

class FakeDeliveryHost final : public DeliveryHost {
 public:
  std::optional<double> clock;  // the host clock's reading; none: no clock
  bool due = false;
  double last_reading = 0;
  std::string url = "/";
  std::vector<std::string> calls;

  void apply_app_fence() override;
  std::optional<double> read_host_clock() override;
  bool due_by(double reading) override;
  void run_clock_step(double reading) override;
  void advance_clock(double delta) override;
  double last_clock_reading() const override { return last_reading; }
  void set_current_reading(std::optional<double> reading) override;
  std::string current_url() const override { return url; }
  void after_completion_turn(const std::vector<std::uint32_t>& committed) override;
};

}  // namespace telso::fakes
