// The flex solver's arithmetic: factor reading, rounding, the distribution
// offsets of align-content and justify-content, the sharing of free cross
// space over lines, and the resolution of one line's flexible lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace telso::flex {

constexpr std::int32_t kNoMaximum = std::numeric_limits<std::int32_t>::max();

// A grow or shrink factor as the resolution uses it: NaN, negative and zero
// count 0; anything above the largest finite float counts as that value.
float factor_of(float f);

// Nearest integer, halves away from zero, saturated to 32 bits.
std::int64_t round_half_away(double v);

// Distribution kinds of `content_offset`.
enum class Distribution : std::uint8_t {
  Start = 0,
  End = 1,
  Center = 2,
  SpaceBetween = 3,
  SpaceAround = 4,
  SpaceEvenly = 5,
};

// The cumulative offset of subject `index` of `count` when `free_space`
// (possibly negative) is distributed by `kind`, counted from the flow start.
std::int64_t content_offset(Distribution kind, bool reversed, std::int64_t index,
                            std::int64_t count, std::int64_t free_space);

// The kinds of the container's justify-content and align-content codes.
Distribution justify_distribution(std::uint8_t code, bool reversed);
Distribution align_content_distribution(std::uint8_t code, bool reversed);

// The nearest integer to free × k / n, halves up: (2·free·k + n) div 2n.
std::int64_t share_point(std::int64_t free_space, std::int64_t k, std::int64_t n);

// One item's part in the resolution of its line.
struct FactorEntry {
  double scaled = 0;  // the factor in use, scaled by the base when shrinking
  double prefix = 0;  // scaled factors of the line's unfrozen items up to this one
  std::int64_t violation = 0;
  std::int32_t base = 0;
  std::int32_t minimum = 0;
  std::int32_t maximum = kNoMaximum;  // content box
  float grow = 0;
  float shrink = 0;
  std::int32_t target = 0;
  bool frozen = false;
};

enum class ResolutionMode : std::uint8_t { Shrink = 0, Grow = 1, Fast = 2 };

// The flexible lengths of one line, resolved one item visit at a time so
// that a caller can stop after any visit and go on later.
class LineResolution {
 public:
  // `free_space` is the container's inner main size less the line's main
  // edges, margins and gaps; Fast also takes the sum of the line's bases and
  // expects every prefix to hold the line's grow factors up to its item.
  void start(ResolutionMode mode, std::int64_t free_space, std::int64_t base_sum,
             std::size_t count);
  // One item visit; true once the line is resolved (the visit that finds
  // it so counts as one).
  bool visit(std::span<FactorEntry> line);
  bool done() const { return phase_ == Phase::Done; }
  // Visits until resolved; answers the number of visits.
  std::size_t run(std::span<FactorEntry> line);

 private:
  enum class Phase : std::uint8_t { Inflexible, FreeSpace, Distribute, Freeze, Done };
  float factor(const FactorEntry& e) const;
  std::int32_t clamped(const FactorEntry& e, std::int64_t size) const;

  ResolutionMode mode_ = ResolutionMode::Grow;
  Phase phase_ = Phase::Done;
  std::size_t cursor_ = 0;
  std::size_t count_ = 0;
  std::int64_t free_space_ = 0;
  std::int64_t initial_ = 0;
  std::int64_t remaining_ = 0;
  double factor_sum_ = 0;
  double scaled_sum_ = 0;
  std::int64_t violation_total_ = 0;
  std::size_t unfrozen_ = 0;
};

}  // namespace telso::flex
