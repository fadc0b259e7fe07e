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

  std::uint8_t measure_class() override { return klass; }
  LeafMeasure measure(const LeafConstraint& constraint) override {
    asked.push_back(constraint);
    return answer;
  }
};

// Width: half the run's font size per byte, summed over the runs; height:
// the largest font size of a line, times the lines the width limit makes
// (a positive `width` wraps); baseline at 0.8 of the first line.
inline void fixed_advance_measure(const TelsoTextRun* runs, size_t count,
                                  const TelsoTextParagraph* paragraph, const uint8_t*, size_t,
                                  float* out, float width) {
  float total = 0;
  float line = paragraph ? paragraph->style.font_size : 0;
  for (size_t i = 0; i < count; ++i) {
    total += 0.5f * runs[i].style.font_size * static_cast<float>(runs[i].text_length);
    if (runs[i].style.font_size > line) line = runs[i].style.font_size;
  }
  float lines = 1;
  if (width > 0 && total > width) {
    lines = static_cast<float>(static_cast<std::uint64_t>((total + width - 1) / width));
    total = width;
  }
  out[0] = total;
  out[1] = line * lines;
  out[2] = 0.8f * line;
}

}  // namespace telso::fakes
