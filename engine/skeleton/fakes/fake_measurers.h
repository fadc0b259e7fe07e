// Measurers for tests: a leaf measurer with scripted answers, and a host
// text-measure callback that gives every byte half the font size in width.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core-layout/telso_text.h"
#include "layout/api/tree_view.h"

namespace telso::fakes {

class FakeMeasuredLeaf final : public MeasuredLeaf {
 public:
  std::uint8_t klass = 0;
  LeafMeasure answer;
  std::vector<LeafConstraint> asked;
  bool fast_path = true;

  std::uint8_t measure_class() override;
  LeafMeasure measure(const LeafConstraint& constraint) override;
  bool allows_fast_path() override { return fast_path; }
};

// Width: half the run's font size per byte, summed over the runs; height:
// the largest font size of a line, times the lines the width limit makes
// (a positive `width` wraps); baseline at 0.8 of the first line.
void fixed_advance_measure(const TelsoTextRun* runs, size_t count,
                           const TelsoTextParagraph* paragraph, const uint8_t*, size_t, float* out,
                           float width);

}  // namespace telso::fakes
