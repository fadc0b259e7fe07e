// The analyses the layout tree runs over a style whenever a node is
// inserted, restyled or restored: the style and node summaries, the
// simple-inline flags, the measure policy, and the walk over a node's
// effective children that flattens pass-through boxes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "layout/api/calc_table.h"
#include "layout/api/ids.h"
#include "layout/api/layout_style.h"
#include "layout/api/leaf_record.h"
#include "layout/api/style_summary.h"
#include "layout/api/tree_view.h"

namespace telso {

// Bit 0: the box may take the simple inline path; bit 1: its width is also
// a fixed, non-negative number of points.
struct SimpleInlineFlags {
  static constexpr std::uint8_t kEligible = 1;
  static constexpr std::uint8_t kFixedWidth = 2;
};

struct MeasurePolicy {
  std::uint64_t full_layout_reasons = 0;  // 0: measurable without a full layout
  bool has_special_sizing = false;
  friend bool operator==(const MeasurePolicy&, const MeasurePolicy&) = default;
};

StyleSummary style_summary(const LayoutStyle& style, const CalcTable& calc);

// The style's summary plus the node's leaf record, and one more in the
// measured counter for a node (not an anonymous child) with a measurer.
StyleSummary node_summary(const LayoutStyle& style, const LeafRecord& leaf, bool has_measurer,
                          NodeKey key, const CalcTable& calc);

// The counts are the inline-axis percentage and calc counters of the node's
// summary.
std::uint8_t simple_inline_flags(const LayoutStyle& style, const LeafRecord& leaf,
                                 const CalcTable& calc, std::uint64_t inline_percent_count,
                                 std::uint64_t inline_calc_count);

// The counts are the block-axis percentage and calc counters of the node's
// summary.
MeasurePolicy measure_policy(const LayoutStyle& style, const CalcTable& calc,
                             std::uint64_t block_percent_count, std::uint64_t block_calc_count);

// The style's policy, with a reason more for a shared measurement record,
// for text, and for a measurer whose class does not vouch for measuring
// without a layout. `measurer` is the node's own (none for an anonymous
// child).
MeasurePolicy node_measure_policy(const LayoutStyle& style, const LeafRecord& leaf,
                                  const CalcTable& calc, const StyleSummary& summary, bool has_text,
                                  MeasuredLeaf* measurer);

// A node's children as layout sees them, one step per call: display-1
// children are skipped and display-14 children are replaced by their own
// children, in order. The second kind asks, before each node's children,
// whether the node has an anonymous child (answer bit 0) or cannot tell yet
// (answer 2: ask again at the next step).
class EffectiveChildren {
 public:
  using AnonymousQuery = std::function<std::uint8_t(NodeKey)>;
  struct Step {
    enum class Kind : std::uint8_t { Continue, Child, Done };
    Kind kind = Kind::Done;
    NodeKey child;
  };

  static EffectiveChildren plain(NodeKey parent);
  static EffectiveChildren with_anonymous(NodeKey parent, AnonymousQuery query);

  Step next(TreeView& tree);

 private:
  static constexpr std::uint32_t kAskFirst = 0xFFFF'FFFFu;
  struct Frame {
    NodeKey node;
    std::uint32_t position;
  };
  std::vector<Frame> frames_;
  AnonymousQuery query_;
};

}  // namespace telso
