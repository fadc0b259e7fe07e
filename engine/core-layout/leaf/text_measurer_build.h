// Building the measurer of a measured mount from its text, computed style
// and facts, and a button's measurer from its label.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core-layout/attributed_run.h"

#include "engine/core-layout/leaf/leaf_measurer.h"
#include "engine/core/computed_style.h"
#include "engine/core/core_id.h"

namespace telso {

class CoreLayoutDriver;

struct BuiltMeasurer {
  std::shared_ptr<LeafMeasurer> measurer;
  std::shared_ptr<std::int32_t> report;  // the baseline publication reads
};

// The text as the node's text transform shows it.
std::string transformed_text(const ComputedStyle& style, std::string_view text);

// A run's text style: the parent's, with the run's line height (when
// positive), family (unless index and flag are 0), size and weight (unless 0).
TextStyleRecord run_text_style(const AttributedRun& run, const TextStyleRecord& parent);

// `state` sets bit 6 of the text style's flags. A text or text input with
// attributed runs is measured from them (their texts joined stand for
// `text`).
BuiltMeasurer build_text_measurer(CoreLayoutDriver& driver, std::uint32_t kind,
                                  const ComputedStyle& style, std::shared_ptr<const TextStats> text,
                                  bool state, const std::vector<AttributedRun>* runs = nullptr);

// A button measured as one text leaf: its label, the text style of its
// first text (or its own), room for its first kind-12 descendant's natural
// size when given, and a bezel unless its appearance is none.
BuiltMeasurer build_button_measurer(CoreLayoutDriver& driver, CoreId button,
                                    const ComputedStyle& style,
                                    std::optional<SizeHint> descendant_size);

}  // namespace telso
