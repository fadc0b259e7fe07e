/*
 * Gives layout predictable sizes: the leaf logs each constraint and returns one preset answer,
 * while the text callback computes width, height and baseline from font sizes and byte counts.
 */
#include "engine/skeleton/fakes/fake_measurers.h"

namespace telso::fakes {

std::uint8_t FakeMeasuredLeaf::measure_class() {
  return klass;
}

LeafMeasure FakeMeasuredLeaf::measure(const LeafConstraint& constraint) {
  asked.push_back(constraint);
  return answer;
}

void fixed_advance_measure(const TelsoTextRun* runs, size_t count,
                           const TelsoTextParagraph* paragraph, const uint8_t*, size_t, float* out,
                           float width) {
  float total = 0;
  float line = paragraph ? paragraph->style.font_size : 0;
  for (size_t i = 0; i < count; ++i) {
    total += 0.5f * runs[i].style.font_size * static_cast<float>(runs[i].text_length);
    if (runs[i].style.font_size > line) line = runs[i].style.font_size;
  }
  float lines = 1;
  if (width > 0 && total > width) {
    // Adding width - 1 before truncating rounds up: a total of 45 in a width of 20 gives 64 / 20,
    // cut to 3 lines.
    lines = static_cast<float>(static_cast<std::uint64_t>((total + width - 1) / width));
    total = width;
  }
  out[0] = total;
  out[1] = line * lines;
  out[2] = 0.8f * line;
}

}  // namespace telso::fakes
