/*
 * Tests the spring solver from several sides: its start values, the differential equation it
 * solves, its two sets of formulas against each other, the settle time and the finiteness check.
 * The parameter sets put c² - 4mk below, at and above zero, so that the separate closed forms are
 * all exercised.
 */
#include "motion/spring.h"

#include <gtest/gtest.h>

#include <cmath>

namespace telso {
namespace {

constexpr SpringParams kDefault{100, 10, 1};

// Exactly, not within a few ulp: an overdamped spring's closed form rounds
// its start to 2 ulp off with a velocity of -1.1e-16 where it should be 0.
TEST(SpringState, EveryRegimeStartsAtItsInitialState) {
  // c² - 4mk is -300, 0, 5 and -4 in turn: underdamped, critical, overdamped, and just short of
  // critical.
  for (SpringParams p :
       {kDefault, SpringParams{1, 2, 1}, SpringParams{1, 3, 1}, SpringParams{170, 26, 1}}) {
    for (auto [x0, v0] : {std::pair{0.75, -2.0}, std::pair{1.0, 0.0}, std::pair{-0.3, 0.1}}) {
      for (auto state : {spring_state, spring_state_precise}) {
        SpringState s = state(p, x0, v0, 0);
        EXPECT_EQ(s.x, x0);
        EXPECT_EQ(s.v, v0);
      }
    }
  }
}

// Each closed form solves m x'' + c x' + k x = 0: check it against a finite difference.
TEST(SpringState, ClosedFormsSolveTheEquation) {
  for (SpringParams p :
       {kDefault, SpringParams{1, 2, 1}, SpringParams{1, 3, 1}, SpringParams{50, 0, 2}}) {
    for (double t : {0.1, 0.5, 1.3}) {
      const double h = 1e-5;
      SpringState a = spring_state(p, 1, 0.5, t - h);
      SpringState b = spring_state(p, 1, 0.5, t);
      SpringState c = spring_state(p, 1, 0.5, t + h);
      // Differencing v rather than x twice keeps rounding noise low at this small h.
      double acceleration = (c.v - a.v) / (2 * h);
      EXPECT_NEAR((c.x - a.x) / (2 * h), b.v, 1e-6);
      EXPECT_NEAR(p.mass * acceleration + p.damping * b.v + p.stiffness * b.x, 0, 1e-4);
    }
  }
}

TEST(SpringState, PreciseFormsAgreeWithTheDirectOnes) {
  for (SpringParams p : {kDefault, SpringParams{1, 2, 1}, SpringParams{1, 3, 1}}) {
    SpringState direct = spring_state(p, 1, 0.25, 0.7);
    SpringState precise = spring_state_precise(p, 1, 0.25, 0.7);
    EXPECT_NEAR(direct.x, precise.x, 1e-12);
    EXPECT_NEAR(direct.v, precise.v, 1e-12);
  }
}

TEST(SpringState, HugeStartsStayFinite) {
  // A factor above about 1.8e8 on 1e300 already overflows a double, as does squaring it.
  SpringState s = spring_state({1, 3, 1}, 1e300, 1e300, 10);
  EXPECT_TRUE(std::isfinite(s.x));
  EXPECT_TRUE(std::isfinite(s.v));
}

TEST(SpringSettleTime, FirstSampleAtRest) {
  double t = spring_settle_time(kDefault);
  EXPECT_GT(t, 0.5);
  EXPECT_LT(t, 2);
  // Settle times fall on a grid of 240 samples a second.
  EXPECT_DOUBLE_EQ(t * 240, std::round(t * 240));
  SpringState at = spring_state(kDefault, 1, 0, t);
  EXPECT_LT(std::fabs(at.x), 0.001);
  EXPECT_LT(std::fabs(at.v), 0.001);
  // One sample earlier, position or velocity must still be outside the threshold.
  SpringState before = spring_state(kDefault, 1, 0, t - 1.0 / 240);
  EXPECT_FALSE(std::fabs(before.x) < 0.001 && std::fabs(before.v) < 0.001);
  // Without damping the spring never rests, so the expected answer is a fixed 10.
  EXPECT_EQ(spring_settle_time({100, 0, 1}), 10);
}

TEST(SpringStaysFinite, RefusesOnlyUncomputableSprings) {
  EXPECT_TRUE(spring_stays_finite(kDefault));
  EXPECT_TRUE(spring_stays_finite({1, 2, 1}));
  // Squaring this damping overflows, and so does stiffness over mass.
  EXPECT_FALSE(spring_stays_finite({1e308, 1e308, 1e-308}));
}

}  // namespace
}  // namespace telso
