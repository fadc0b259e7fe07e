// The checks the flex solver makes of its items and container: the item's
// aspect ratio, the first property that keeps an item off the fast
// resolution, percentage-valued properties, the forced-break case that is
// refused, and the static-position alignment of out-of-flow children.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "layout/api/calc_table.h"
#include "layout/api/layout_refusal.h"
#include "layout/api/layout_style.h"
#include "layout/api/solver.h"
#include "layout/api/tree_view.h"

namespace telso::flex {

struct FlexItemRatio {
  enum class Status : std::uint8_t { None = 0, Ratio = 1, Invalid = 2 };
  Status status = Status::None;
  LengthFailure failure = LengthFailure::NanInput;  // Invalid: NanInput or Saturated
  float width = 0;
  float height = 0;
  std::int32_t edges = 0;  // what crosses the ratio: 0 under border-box sizing
};

// The ratio of an item and the edge sum that transfers through it.
FlexItemRatio flex_item_ratio(const LayoutStyle& style, std::int32_t edges);

// A length that is a fraction, a decimal fraction or a calc expression
// with a percentage part.
bool percentage_valued(const StyleLength& length, const CalcTable& calc);

// The first percentage-valued property of the groups not skipped: the
// inline axis's size, minimum and maximum, the block axis's, then per side
// (top, right, bottom, left) its margin and padding.
std::optional<std::string_view> percentage_property_name(const LayoutStyle& style, bool skip_inline,
                                                         bool skip_block, bool skip_edges,
                                                         const CalcTable& calc);

// What keeps an item off the fast resolution: nothing, the property's
// name, or a length that cannot be resolved.
struct FastPathObstacle {
  enum class Kind : std::uint8_t { None, Property, Invalid };
  Kind kind = Kind::None;
  std::string_view property;
  LengthFailure failure = LengthFailure::NanInput;
  friend bool operator==(const FastPathObstacle&, const FastPathObstacle&) = default;
};

struct ObstacleFrame {
  int main = 0;                          // the container's main axis
  std::optional<std::int32_t> basis[2];  // the container's definite inner sizes
  std::uint8_t align_items = 0;
};

FastPathObstacle flex_fast_path_obstacle(const LayoutStyle& item, const ObstacleFrame& frame,
                                         LayoutStoreCell& store, const CalcTable& calc);

// A baseline-aligned scrolling flex row's child that forces a break, with
// a multi-column ancestor above the row.
bool scroll_row_has_forced_break(TreeView& tree, NodeKey node);

// The static-position alignment kind of an out-of-flow child per physical
// axis: 0 or 1 the side a direction bit names, 7 centre, 8 end. `flex_rev`
// and `phys_rev` are the axis's flex-reverse and physical reverse flags.
std::uint8_t static_main_kind(std::uint8_t justify, bool flex_rev, bool phys_rev);
std::uint8_t static_cross_kind(std::uint8_t align_self, std::uint8_t align_items, bool flex_rev,
                               bool phys_rev);

// Whether a box's block size cannot depend on its inline size, so that a
// layout made to measure its height stays right at another width. A
// conservative answer: a subtree deeper than 12 levels or of more than 64
// boxes, a measured leaf, a grid container and a display contents box
// answer no.
bool width_independent_height(TreeView& tree, NodeKey node);

}  // namespace telso::flex
