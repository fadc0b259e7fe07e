// The measurer of a measured leaf: text, text inputs, buttons, native
// controls and replaced content, measured through the session's text
// measurement object (or a character-count estimate without one), with a
// cache for the last known width and one for the unconstrained case.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core-layout/layout_driver.h"
#include "engine/core-layout/leaf/text_stats.h"
#include "engine/core/borrow_cell.h"
#include "layout/api/tree_view.h"

namespace telso {

struct LineSettings {
  float letter_spacing = 0;      // points
  std::uint32_t max_lines = 0;   // 0: none
  std::uint8_t white_space = 0;  // normal 0, pre-wrap 1, nowrap 2, pre-line 3, pre 4
};

// Natural width and height in points for replaced kinds, minimum width and
// height for buttons, the row count (first) for text areas.
struct SizeHint {
  float first = 0;
  float second = 0;
};

struct ButtonBytes {
  std::uint8_t style = 0;  // bit 0 bezel; 2: no label measurement
  std::uint8_t horizontal_inset = 0;
  std::uint8_t vertical_inset = 0;
};

// One attributed run as the measurer sees it: its (transformed) text and
// the text style it is measured in.
struct MeasuredRun {
  std::string text;
  TextStyleRecord style;
};

struct MeasurerInputs {
  std::shared_ptr<const TextStats> text;
  std::shared_ptr<TypographyCell> typography;
  std::shared_ptr<std::uint64_t> counter;  // host measurements
  // Every successful answer of a text or text input writes its first
  // baseline here (1/64 pt), for publication to read.
  std::shared_ptr<std::int32_t> baseline_cell;
  TextStyleRecord style;
  std::uint32_t kind = 1;
  std::optional<SizeHint> hint;
  ButtonBytes button;
  std::optional<LineSettings> line;
  // The node's attributed runs, in order (`text` is then their texts
  // joined); none for a node without runs.
  std::vector<MeasuredRun> runs;
};

// The character-count estimate over a text's statistics: advance half the
// font size plus the letter spacing, one font size per line. None when the
// statistics are empty; an overflow is IntegerOverflow.
struct StatsEstimate {
  bool overflow = false;
  std::int32_t width = 0;  // 1/64 pt
  std::int32_t height = 0;
  std::int32_t baseline = 0;
};
std::optional<StatsEstimate> estimate_text(const TextStats& stats, std::int32_t font_size,
                                          const LineSettings& line, std::int32_t limit);

class LeafMeasurer final : public MeasuredLeaf {
 public:
  explicit LeafMeasurer(MeasurerInputs inputs) : in_(std::move(inputs)) {}

  std::uint8_t measure_class() override { return 1; }
  bool depends_on_typography() override;
  LeafMeasure measure(const LeafConstraint& known) override;

  const MeasurerInputs& inputs() const { return in_; }

 private:
  struct Measured {
    std::int32_t width = 0, height = 0, baseline = 0;
  };
  struct Unconstrained {
    Measured size;
    std::int32_t min_width = 0, min_height = 0, min_baseline = 0;
  };

  LeafMeasure text_input(const LeafConstraint& c);
  LeafMeasure button(const LeafConstraint& c);
  LeafMeasure text(const LeafConstraint& c);
  bool runs_differ_in_style() const;
  LeafMeasure styled_runs(const LeafConstraint& c, TextMeasurement& object);
  LeafMeasure replaced(const LeafConstraint& c);
  std::optional<Measured> line_pass(TextMeasurement& object);
  void keep_baseline(std::int32_t baseline);
  const TextStats& estimate_stats();

  MeasurerInputs in_;
  std::optional<std::pair<std::int32_t, Measured>> width_cache_;
  std::optional<Unconstrained> unconstrained_cache_;
  std::shared_ptr<const TextStats> scanned_;
};

}  // namespace telso
