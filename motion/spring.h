// The spring of spring transitions: a damped harmonic oscillator m x'' + c x' + k x = 0.
#pragma once

namespace telso {

struct SpringParams {
  double stiffness;
  double damping;
  double mass;
};

struct SpringState {
  double x;
  double v;
};

// The state at time t (seconds) of the motion that starts from (x0, v0) at time 0.
SpringState spring_state(SpringParams p, double x0, double v0, double t);
// The same solution in forms that avoid overflow and cancellation.
SpringState spring_state_precise(SpringParams p, double x0, double v0, double t);

// The first multiple of 1/240 s at which the motion from (1, 0) is within 0.001 of rest in both
// position and velocity; 10 s for a spring that has not settled by then.
double spring_settle_time(SpringParams p);

// Whether the motion stays finite from the most extreme 32-bit starting states.
bool spring_stays_finite(SpringParams p);

}  // namespace telso
