/*
 * Turns free space into whole-number positions and sizes for flex layout. content_offset and
 * share_point give cumulative, rounded offsets, so the differences between neighbours absorb the
 * rounding and the total is met. LineResolution sizes one line: start picks a mode and phase, then
 * visit handles one entry per call, from freezing inflexible items to measuring free space,
 * sharing it out and freezing violators, until a round has no net violation. Its running sums live
 * in the object while the caller owns the entries, which must be the same ones on each call.
 */
#include "layout/flex/flex_distribution.h"

#include <algorithm>
#include <cmath>

#include "support/check.h"

namespace telso::flex {
namespace {

using i128 = __int128;

std::int64_t clamp64(i128 v) {
  if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// Signed division truncated toward zero on 128-bit intermediates.
std::int64_t div(i128 a, i128 b) {
  return clamp64(a / b);
}

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

int sign(std::int64_t v) {
  return (v > 0) - (v < 0);
}

}  // namespace

float factor_of(float f) {
  if (std::isnan(f) || !(f > 0)) return 0;
  // Infinity becomes the largest finite float, so sums of factors and the quotients taken from
  // them do not turn into NaN.
  return std::min(f, std::numeric_limits<float>::max());
}

std::int64_t round_half_away(double v) {
  const double r = std::round(v);
  // The limits are tested before the cast because converting an out-of-range double to an integer
  // is undefined; NaN fails both tests and is caught below.
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (std::isnan(r)) return 0;
  return static_cast<std::int64_t>(r);
}

std::int64_t content_offset(Distribution kind, bool reversed, std::int64_t b, std::int64_t c,
                            std::int64_t d) {
  const i128 D = d, B = b, C = c;
  switch (kind) {
    case Distribution::Start:
      return 0;
    case Distribution::End:
      return d;
    case Distribution::Center:
      // An odd unit changes sides with the direction: d = 5 gives 2, or 3 when reversed.
      return reversed ? d - d / 2 : d / 2;
    case Distribution::SpaceBetween:
      if (d > 0 && c > 1) {
        // Rounds d × b / (c − 1) to nearest: d = 10 over c = 4 gives 0, 3, 7, 10. The reversed
        // form subtracts the mirrored index's offset from d, so halves fall the other way: d = 5,
        // c = 3, b = 1 gives 3 forward and 2 reversed.
        if (!reversed) return div(2 * D * B + C - 1, 2 * (C - 1));
        return clamp64(D - div(2 * D * (C - 1 - B) + C - 1, 2 * (C - 1)));
      }
      return 0;
    case Distribution::SpaceAround:
      if (d > 0 && c > 0) {
        // Half a share comes first: d = 10, c = 4 gives 1, 4, 6, 9.
        if (!reversed) return clamp64(div(D, 2 * C) + div(2 * D * B + C, 2 * C));
        return clamp64(D - div(2 * D * (C - 1 - B) + C, 2 * C) - div(D, 2 * C));
      }
      return reversed ? d : 0;
    case Distribution::SpaceEvenly:
      if (d > 0 && c > 0) {
        if (!reversed) return clamp64(div(D, C + 1) + div(2 * D * B + C + 1, 2 * (C + 1)));
        return clamp64(D - div(2 * D * (C - 1 - B) + C + 1, 2 * (C + 1)) - div(D, C + 1));
      }
      return reversed ? d : 0;
  }
  return 0;
}

Distribution justify_distribution(std::uint8_t code, bool reversed) {
  switch (code) {
    case 2:
      return Distribution::End;
    // Codes 3 and 4 name ends that do not turn with the flow, so they swap when it is reversed,
    // while code 2 stays at the flow's end.
    case 3:
      return reversed ? Distribution::End : Distribution::Start;
    case 4:
      return reversed ? Distribution::Start : Distribution::End;
    case 5:
      return Distribution::Center;
    case 6:
      return Distribution::SpaceBetween;
    case 7:
      return Distribution::SpaceAround;
    case 8:
      return Distribution::SpaceEvenly;
    default:
      return Distribution::Start;
  }
}

Distribution align_content_distribution(std::uint8_t code, bool reversed) {
  switch (code) {
    case 2:
      return reversed ? Distribution::End : Distribution::Start;
    case 3:
    case 11:
      return reversed ? Distribution::Start : Distribution::End;
    case 5:
      return Distribution::End;
    case 6:
      return Distribution::Center;
    case 7:
      return Distribution::SpaceBetween;
    case 8:
      return Distribution::SpaceAround;
    case 9:
      return Distribution::SpaceEvenly;
    default:
      return Distribution::Start;
  }
}

std::int64_t share_point(std::int64_t free_space, std::int64_t k, std::int64_t n) {
  // Callers subtract neighbouring points, so the shares add up to free_space: 10 over 3 has points
  // 0, 3, 7, 10 and shares 3, 4, 3.
  support::expect(n > 0, "lines to share among");
  return div(2 * static_cast<i128>(free_space) * k + n, 2 * static_cast<i128>(n));
}

void LineResolution::start(ResolutionMode mode, std::int64_t free_space, std::int64_t base_sum,
                           std::size_t count) {
  mode_ = mode;
  count_ = count;
  free_space_ = free_space;
  initial_ = free_space;
  remaining_ = free_space;
  factor_sum_ = 0;
  scaled_sum_ = 0;
  violation_total_ = 0;
  unfrozen_ = 0;
  if (count == 0) {
    phase_ = Phase::Done;
    return;
  }
  if (mode == ResolutionMode::Fast) {
    // Fast only grows, so a line whose bases already overfill the space shares out nothing.
    remaining_ = std::max<std::int64_t>(0, free_space - base_sum);
    phase_ = Phase::Distribute;
    cursor_ = count - 1;
    return;
  }
  phase_ = Phase::Inflexible;
  cursor_ = 0;
}

float LineResolution::factor(const FactorEntry& e) const {
  return factor_of(mode_ == ResolutionMode::Shrink ? e.shrink : e.grow);
}

// Lowered to the maximum, then raised to the minimum (the minimum wins),
// never below 0.
std::int32_t LineResolution::clamped(const FactorEntry& e, std::int64_t size) const {
  std::int64_t v = std::min<std::int64_t>(size, e.maximum);
  v = std::max<std::int64_t>(v, e.minimum);
  return clamp32(std::max<std::int64_t>(v, 0));
}

bool LineResolution::visit(std::span<FactorEntry> line) {
  support::expect(line.size() == count_, "the resolved line's items");
  switch (phase_) {
    case Phase::Done:
      return true;
    case Phase::Inflexible: {
      FactorEntry& e = line[cursor_];
      const std::int32_t h = clamped(e, e.base);
      const bool grow = mode_ == ResolutionMode::Grow;
      // An item that its limits would push against the direction of flexing is fixed at once at
      // its clamped base.
      e.frozen = factor(e) == 0 || (grow && e.base > h) || (!grow && e.base < h);
      e.target = e.frozen ? h : e.base;
      e.violation = 0;
      initial_ -= e.target;
      if (++cursor_ == count_) {
        phase_ = Phase::FreeSpace;
        cursor_ = 0;
      }
      return false;
    }
    case Phase::FreeSpace: {
      if (cursor_ == 0) {
        remaining_ = free_space_;
        factor_sum_ = 0;
        scaled_sum_ = 0;
        unfrozen_ = 0;
      }
      FactorEntry& e = line[cursor_];
      if (e.frozen) {
        remaining_ -= e.target;
      } else {
        remaining_ -= e.base;
        ++unfrozen_;
        const double f = factor(e);
        factor_sum_ += f;
        e.scaled = mode_ == ResolutionMode::Grow ? f : f * std::max(e.base, 0);
        scaled_sum_ += e.scaled;
        e.prefix = scaled_sum_;
      }
      if (++cursor_ < count_) return false;
      if (unfrozen_ == 0) {
        phase_ = Phase::Done;
        return true;
      }
      // Factors adding up to less than 1 take only that fraction of the initial free space: 0.25 +
      // 0.25 of 100 shares 50.
      if (factor_sum_ < 1.0) {
        const double limited = std::trunc(factor_sum_ * static_cast<double>(initial_));
        if (std::fabs(limited) < std::fabs(static_cast<double>(remaining_)))
          remaining_ = static_cast<std::int64_t>(limited);
      }
      phase_ = Phase::Distribute;
      // Sharing runs from last to first: each item takes its part of what remains over the prefix
      // up to itself, so the first unfrozen one takes the rest. With 10 left and three factors of
      // 1 the shares are 3, 4, 3.
      cursor_ = count_ - 1;
      violation_total_ = 0;
      return false;
    }
    case Phase::Distribute: {
      FactorEntry& e = line[cursor_];
      if (mode_ == ResolutionMode::Fast) {
        const double f = factor_of(e.grow);
        std::int64_t share = 0;
        if (f != 0 && e.prefix > 0)
          share = round_half_away(static_cast<double>(remaining_) * f / e.prefix);
        remaining_ -= share;
        e.target = clamp32(std::max<std::int64_t>(0, static_cast<std::int64_t>(e.base) + share));
      } else if (!e.frozen) {
        std::int64_t share = 0;
        if (e.scaled != 0 && e.prefix > 0)
          share = round_half_away(static_cast<double>(remaining_) * e.scaled / e.prefix);
        remaining_ -= share;
        const std::int64_t unclamped = static_cast<std::int64_t>(e.base) + share;
        e.target = clamped(e, unclamped);
        // Positive when a lower limit raised the item, negative when the maximum cut it.
        e.violation = e.target - unclamped;
        violation_total_ += e.violation;
      }
      if (cursor_ > 0) {
        --cursor_;
        return false;
      }
      if (mode_ == ResolutionMode::Fast || violation_total_ == 0) {
        phase_ = Phase::Done;
        return true;
      }
      phase_ = Phase::Freeze;
      return false;
    }
    case Phase::Freeze: {
      FactorEntry& e = line[cursor_];
      // A non-zero total has at least one violation of its own sign, so each round freezes an item
      // and the rounds end. The cursor is already 0 on entry, after the backward pass.
      if (!e.frozen && sign(e.violation) == sign(violation_total_)) e.frozen = true;
      if (++cursor_ == count_) {
        phase_ = Phase::FreeSpace;
        cursor_ = 0;
      }
      return false;
    }
  }
  return true;
}

std::size_t LineResolution::run(std::span<FactorEntry> line) {
  std::size_t visits = 0;
  while (!done()) {
    visit(line);
    ++visits;
  }
  return visits;
}

}  // namespace telso::flex
