// The check every solver that measures a leaf makes of the measurer's
// answer, and the fixed sizes put in place of the answered ones.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "layout/api/tree_view.h"

namespace telso {

inline bool leaf_answer_valid(const LeafMeasure& m) {
  if (m.kind == LeafMeasure::Kind::NaturalRatio && !(std::isfinite(m.ratio) && m.ratio > 0))
    return false;
  return m.inline_size >= 0 && m.block_size >= 0 && m.min_content >= 0 &&
         m.min_content <= m.max_content && m.block_at_min >= 0 && m.block_at_min <= m.block_at_max;
}

// Checks an answer against its constraint and puts the fixed sizes (and
// what a natural ratio transfers from them) in place of the answered ones;
// none for an invalid answer.
inline std::optional<LeafMeasure> normalize_leaf_answer(const LeafMeasure& answer,
                                                        const LeafConstraint& c) {
  if (answer.kind == LeafMeasure::Kind::Failure || !leaf_answer_valid(answer)) return std::nullopt;
  const auto sat = [](double v) {
    return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
  };
  LeafMeasure m = answer;
  if (m.kind == LeafMeasure::Kind::Plain || (c.inline_definite && c.block_definite)) {
    if (c.inline_definite) m.inline_size = c.inline_size;
    if (c.block_definite) m.block_size = c.block_size;
    return m;
  }
  // A natural ratio transfers a fixed size to the other axis; exactly
  // through the answered pair when that pair is the ratio.
  const bool exact = answer.block_size >= 1 && answer.inline_size != 0 &&
                     m.ratio == (answer.inline_size / 64.0) / (answer.block_size / 64.0);
  if (c.inline_definite) {
    double block =
        exact
            ? static_cast<double>(__int128(c.inline_size) * answer.block_size / answer.inline_size)
            : std::trunc(c.inline_size / 64.0 / m.ratio * 64.0);
    if (std::isnan(block)) return std::nullopt;
    m.inline_size = c.inline_size;
    m.block_size = sat(block);
    m.block_at_min = m.block_at_max = m.block_size;
  } else if (c.block_definite) {
    double inl =
        exact ? static_cast<double>(__int128(c.block_size) * answer.inline_size / answer.block_size)
              : std::trunc(m.ratio * (c.block_size / 64.0) * 64.0);
    if (std::isnan(inl)) return std::nullopt;
    m.block_size = c.block_size;
    m.inline_size = sat(inl);
    m.min_content = m.max_content = m.inline_size;
  }
  return m;
}

}  // namespace telso
