/*
 * Solves the damped oscillator in closed form and derives from it how long a spring runs and
 * whether its numbers stay finite. model_of sorts a spring into one of three regimes, and each
 * regime has its own formula. spring_state tries the plain formulas and turns to
 * spring_state_precise when a result is not finite. The settle time and the finiteness test are
 * both found by sampling spring_state.
 */
#include "motion/spring.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace telso {
namespace {

constexpr double kLargestFloat = 3.4028234663852886e38;
constexpr double kRegimeTolerance = 1e-12;
constexpr double kFrame = 1.0 / 240;
constexpr double kSettleLimit = 10;
constexpr double kRest = 0.001;

enum class Regime { Under, Critical, Over };

struct Model {
  double zw;   // c / 2m
  double w0s;  // k / m
  double d;    // zw^2 - w0^2
  Regime regime;
};

// Needs a mass other than zero. Stiffness 100, damping 10 and mass 1 give zw 5, w0s 100 and d -75,
// so the spring swings; damping 20 gives d 0, the critical case.
Model model_of(SpringParams p) {
  Model m;
  m.zw = p.damping / (2 * p.mass);
  m.w0s = p.stiffness / p.mass;
  m.d = m.zw * m.zw - m.w0s;
  // The band around zero scales with w0s. Inside it the other two formulas would divide by a
  // nearly zero root.
  double tolerance = kRegimeTolerance * m.w0s;
  m.regime = m.d < -tolerance              ? Regime::Under
             : std::fabs(m.d) <= tolerance ? Regime::Critical
                                           : Regime::Over;
  return m;
}

// The caller passes c, equal to (v0 + zw x0) / wd, so that it can test that quotient before using
// it. v0 has its effect through c.
SpringState underdamped_direct(const Model& m, double x0, double v0, double t, double c) {
  double wd = std::sqrt(-m.d);
  double e = std::exp(-m.zw * t);
  double cs = std::cos(wd * t);
  double sn = std::sin(wd * t);
  return {e * (x0 * cs + c * sn), e * ((wd * c - m.zw * x0) * cs - (m.zw * c + x0 * wd) * sn)};
}

SpringState critical(const Model& m, double x0, double v0, double t) {
  double e = std::exp(-m.zw * t);
  double b = v0 + m.zw * x0;
  return {e * (x0 + b * t), e * (b - m.zw * (x0 + b * t))};
}

bool finite(SpringState s) {
  return std::isfinite(s.x) && std::isfinite(s.v);
}

// Clamps an infinite product to the largest double of the same sign.
double saturating_product(double a, double scale) {
  double product = a * scale;
  if (std::isinf(product)) return std::copysign(std::numeric_limits<double>::max(), product);
  return product;
}

}  // namespace

SpringState spring_state(SpringParams p, double x0, double v0, double t) {
  // The state at time 0 is the start state itself, not the closed form's
  // rounding of it (whose terms cancel only approximately).
  if (t == 0) return {x0, v0};
  const Model m = model_of(p);
  SpringState s;
  switch (m.regime) {
    case Regime::Under: {
      double wd = std::sqrt(-m.d);
      s = underdamped_direct(m, x0, v0, t, (v0 + m.zw * x0) / wd);
      break;
    }
    case Regime::Critical:
      s = critical(m, x0, v0, t);
      break;
    case Regime::Over: {
      double root = std::sqrt(m.d);
      double r1 = -m.zw + root;
      double r2 = -m.zw - root;
      // The share of the motion that follows the slower root r1; the rest, x0 - c, follows r2.
      double c = (v0 - x0 * r2) / (r1 - r2);
      double e1 = std::exp(r1 * t);
      double e2 = std::exp(r2 * t);
      s = {c * e1 + (x0 - c) * e2, r1 * c * e1 + r2 * (x0 - c) * e2};
      break;
    }
  }
  if (finite(s)) return s;
  double a = std::fmax(std::fabs(x0), std::fabs(v0));
  // The motion is linear in its start state, so a start beyond the float range is divided by its
  // larger part, solved and multiplied back. Smaller starts need no scaling, which also keeps a
  // zero from becoming the divisor.
  if (a <= kLargestFloat) return spring_state_precise(p, x0, v0, t);
  SpringState unit = spring_state_precise(p, x0 / a, v0 / a, t);
  return {saturating_product(unit.x, a), saturating_product(unit.v, a)};
}

SpringState spring_state_precise(SpringParams p, double x0, double v0, double t) {
  if (t == 0) return {x0, v0};
  const Model m = model_of(p);
  switch (m.regime) {
    case Regime::Under: {
      double wd = std::sqrt(-m.d);
      double c = (v0 + m.zw * x0) / wd;
      if (std::isfinite(c)) return underdamped_direct(m, x0, v0, t, c);
      // A vanishing damped frequency: sin(wd t) / wd stays finite where c does not.
      double e = std::exp(-m.zw * t);
      double sn = std::sin(wd * t) / wd;
      double cs = std::cos(wd * t);
      return {e * (m.zw * x0 * sn + x0 * cs + v0 * sn),
              e * (v0 * cs - m.zw * v0 * sn - x0 * m.w0s * sn)};
    }
    case Regime::Critical:
      return critical(m, x0, v0, t);
    case Regime::Over: {
      double root = std::sqrt(m.d);
      double r1 = -m.w0s / (m.zw + root);  // the root near zero, without cancellation
      double r2 = -m.zw - root;
      double e1 = std::exp(r1 * t);
      // This is (exp(r1 t) - exp(r2 t)) / (r1 - r2), with expm1 keeping the digits that a plain
      // subtraction would lose when the roots are close.
      double l = -e1 * std::expm1((r2 - r1) * t) / (r1 - r2);
      double k = v0 - x0 * r1;
      return {x0 * e1 + k * l, x0 * r1 * e1 + k * (std::exp(r2 * t) + r1 * l)};
    }
  }
  return {x0, v0};
}

// Samples at n / 240, computed afresh each time so that rounding does not add up. The last sample
// is n = 2399; n = 2400 reaches the limit. The search ends at the first sample that passes and
// does not look beyond it.
double spring_settle_time(SpringParams p) {
  for (int n = 0;; ++n) {
    double t = n / 240.0;
    if (!(t < kSettleLimit)) break;
    SpringState s = spring_state(p, 1, 0, t);
    if (std::fabs(s.x) < kRest && std::fabs(s.v) < kRest) return t;
  }
  return kSettleLimit;
}

// The coefficients are tested first, then the motion at the start, after one frame and at the
// settle limit. Negative start positions need no run of their own, since flipping both signs of a
// start only flips the result.
bool spring_stays_finite(SpringParams p) {
  double e = p.damping / (2 * p.mass);
  double w = p.stiffness / p.mass;
  if (!std::isfinite(e) || !std::isfinite(w) || !std::isfinite(e * e - w)) return false;
  for (double t : {0.0, kFrame, kSettleLimit}) {
    for (double v0 : {kLargestFloat, -kLargestFloat}) {
      if (!finite(spring_state(p, kLargestFloat, v0, t))) return false;
    }
  }
  return true;
}

}  // namespace telso
