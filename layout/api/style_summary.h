// StyleSummary: the eight counters a style contributes to its node's subtree
// totals (lengths that need a percentage basis, per axis; invalid lengths),
// kept summed over every node's subtree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace telso {

struct StyleSummary {
  // Fractions, decimals and the stretch keyword, inline and block.
  static constexpr std::size_t kInlinePercent = 0;
  static constexpr std::size_t kBlockPercent = 1;
  // Calc lengths whose record depends on the basis, inline and block.
  static constexpr std::size_t kInlineCalc = 2;
  static constexpr std::size_t kBlockCalc = 3;
  // The base count, plus one for any block-axis dependence, plus one for a
  // node with a measurer.
  static constexpr std::size_t kMeasured = 4;
  static constexpr std::size_t kBase = 5;
  // The base count, plus one when the style's `flag_c` is set.
  static constexpr std::size_t kFlagged = 6;
  // NaN points or fractions, and calc records with a NaN part.
  static constexpr std::size_t kInvalid = 7;

  std::array<std::uint64_t, 8> counts = {};

  std::uint64_t& operator[](std::size_t i) { return counts[i]; }
  std::uint64_t operator[](std::size_t i) const { return counts[i]; }
  friend bool operator==(const StyleSummary&, const StyleSummary&) = default;
};
static_assert(sizeof(StyleSummary) == 64);

}  // namespace telso
