// DeliveryHost: the session's own steps around the delivery of a work
// result (the application fence, the host clock and its due work), which the
// session implements and delivery tests script.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace telso {

class DeliveryHost {
 public:
  virtual ~DeliveryHost() = default;
  virtual void apply_app_fence() = 0;
  // The installed host clock's reading; none without a clock.
  virtual std::optional<double> read_host_clock() = 0;
  // Whether due work other than continuations and due mutations is due by
  // the reading.
  virtual bool due_by(double reading) = 0;
  // Arms the clock and, when it armed a deadline, runs one clock step at the
  // reading and clears the session's settled flag.
  virtual void run_clock_step(double reading) = 0;
  virtual void advance_clock(double delta) = 0;
  virtual double last_clock_reading() const = 0;
  // The reading turn code sees while the delivery runs; none after it.
  virtual void set_current_reading(std::optional<double> reading) = 0;
  virtual std::string current_url() const = 0;
  // The session's own work after a committed completion turn, given the
  // slots it committed: the takers of the plan's pending commands.
  virtual void after_completion_turn(const std::vector<std::uint32_t>& committed) = 0;
};

}  // namespace telso
