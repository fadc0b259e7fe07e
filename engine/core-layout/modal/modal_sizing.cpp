/*
 * Rewrites a modal content style in place so that content with an auto size stays within the
 * modal. The modal's size is converted from 1/64 pt to points at entry, and limits are resolved
 * and compared in points. Horizontal insets and margins are touched for kind 22 alone, while the
 * vertical steps run for whatever kind is passed.
 */
#include "engine/core-layout/modal/modal_sizing.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "layout/tree/length.h"

namespace telso {

namespace {

bool is_auto(const StyleLength& l) {
  return l.tag == StyleLength::Tag::Auto;
}

// Points of `l` against `basis` points; none when it cannot be resolved or
// is not a number (a NaN operand counts as absent).
std::optional<double> resolved_points(const StyleLength& l, double basis, const CalcTable& calc) {
  double v = 0;
  switch (l.tag) {
    case StyleLength::Tag::Points:
      v = l.value();
      break;
    case StyleLength::Tag::Fraction:
      v = static_cast<double>(l.value()) * basis;
      break;
    case StyleLength::Tag::Decimal:
      v = static_cast<double>(l.mantissa()) * std::pow(10.0, l.exponent()) * basis;
      break;
    case StyleLength::Tag::Calc: {
      const LengthResolution r = resolve_length(l, true, trunc_sat(basis), calc);
      if (r.kind != LengthResolution::Kind::Value) return std::nullopt;
      // The resolver answers in 1/64 pt, so the value is brought back to points like the other
      // cases.
      v = r.value / 64.0;
      break;
    }
    default:
      return std::nullopt;
  }
  if (std::isnan(v)) return std::nullopt;
  return v;
}

// min(limit resolved against `basis`, cap); an auto or unresolved limit
// counts as the cap.
StyleLength capped(const StyleLength& limit, double basis, double cap, const CalcTable& calc) {
  // With basis 800 and cap 758, a limit of one half gives 400, a limit of 900 points gives 758,
  // and auto gives 758.
  const std::optional<double> v =
      is_auto(limit) ? std::nullopt : resolved_points(limit, basis, calc);
  return StyleLength::points(static_cast<float>(v ? std::min(*v, cap) : cap));
}

}  // namespace

void fit_modal_style(std::uint32_t kind, LayoutStyle& s, std::int32_t width, std::int32_t height,
                     const CalcTable& calc) {
  const double w = width / 64.0;
  const double h = height / 64.0;
  const StyleLength zero = StyleLength::points(0);
  if (kind == 22) {
    s.position_type = 2;
    s.inset[1] = StyleLength{};
    s.inset[3] = StyleLength{};
    if (is_auto(s.margin[1])) s.margin[1] = zero;
    if (is_auto(s.margin[3])) s.margin[3] = zero;
    if (is_auto(s.width)) s.max_width = capped(s.max_width, w, w, calc);
  } else if (kind == 13 && s.position_type == 0) {
    s.position_type = 1;
  }
  s.inset[0] = StyleLength{};
  s.inset[2] = StyleLength{};
  if (is_auto(s.margin[0])) s.margin[0] = zero;
  if (is_auto(s.margin[2])) s.margin[2] = zero;
  // An explicit height leaves the maximum height as the style had it.
  if (!is_auto(s.height)) return;
  double available = h;
  // A content-box maximum excludes padding and border, so they come off first: 800 less two
  // paddings of 20 and two borders of 64 / 64 leaves 758. Vertical paddings given as fractions
  // resolve against the width, as CSS has it.
  if (kind == 13 && s.box_sizing == 0) {
    for (int side : {0, 2}) {
      available -= resolved_points(s.padding[side], w, calc).value_or(0);
      available -= s.border_widths[side] / 64.0;
    }
  }
  // Paddings and borders larger than the modal would otherwise give a negative maximum.
  available = std::max(available, 0.0);
  s.max_height = capped(s.max_height, h, available, calc);
}

}  // namespace telso
