// SessionDeliveryHost: a session's own steps around a delivery, over its
// engine record and its dispatcher.
#pragma once

#include "engine/core-engine/delivery_host.h"
#include "engine/core-engine/engine.h"
#include "engine/core-engine/session_pump.h"

namespace telso {

// Holds references only, so the engine record and the dispatcher must both outlive this object.
class SessionDeliveryHost final : public DeliveryHost {
 public:
  SessionDeliveryHost(Engine& session, SessionDispatcher& dispatcher)
      : session_(session), dispatcher_(dispatcher) {}

  void apply_app_fence() override;
  std::optional<double> read_host_clock() override;
  bool due_by(double reading) override;
  // Runs nothing when arm_clock gives no deadline. After a step it clears the journal's settled
  // flag.
  void run_clock_step(double reading) override;
  void advance_clock(double delta) override;
  double last_clock_reading() const override;
  // Has no effect before the session is booted or when its core is not a CoreHost.
  void set_current_reading(std::optional<double> reading) override;
  std::string current_url() const override;
  void after_completion_turn(const std::vector<std::uint32_t>& committed) override;

 private:
  Engine& session_;
  SessionDispatcher& dispatcher_;
};

}  // namespace telso
