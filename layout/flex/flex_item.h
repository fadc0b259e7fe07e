// FlexItem: one in-flow child of a flex container with its resolved sizes,
// edges, margins, alignment, flex factors and flex base size, and the
// routines that build it and read a child's answers into it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "layout/api/layout_style.h"
#include "layout/api/solver.h"
#include "layout/block/box_sizes.h"
#include "layout/flex/flex_distribution.h"
#include "support/result.h"

namespace telso::flex {

using block::Edges;

// Alignment codes of align-items and of an item's resolved align-self.
enum AlignCode : std::uint8_t {
  kAlignNormal = 0,
  kAlignStretch = 1,
  kAlignStart = 2,
  kAlignEnd = 3,
  kAlignFlexStart = 4,
  kAlignFlexEnd = 5,
  kAlignCenter = 6,
  kAlignBaseline = 7,
  kAlignLastBaseline = 8,
};

// align-self 0 and 10 take the container's align-items; 1 to 9 give the
// codes 0 to 8.
std::uint8_t resolve_item_alignment(std::uint8_t align_self, std::uint8_t align_items);

// An item's alignment on one axis (0 horizontal, 1 vertical) of a flex
// container with `align_items`, and whether it stretches along that axis:
// aligned normal or stretch with an auto size and no auto margin on the
// axis, or sized by the stretch keyword.
struct CrossStretch {
  std::uint8_t alignment = kAlignNormal;
  bool stretches = false;
};
CrossStretch item_cross_stretch(std::uint8_t align_items, const LayoutStyle& item, int axis);

// A side index (top 0, right 1, bottom 2, left 3) of an axis's flow start
// or end: axis 0 runs left to right, axis 1 top to bottom, unless reversed.
constexpr std::size_t start_side(int axis, bool reversed) {
  if (axis == 0) return reversed ? 1 : 3;
  return reversed ? 2 : 0;
}
constexpr std::size_t end_side(int axis, bool reversed) {
  return start_side(axis, !reversed);
}

// What the container tells every item it builds.
struct ItemFrame {
  int main = 0;                          // 0 the inline axis, 1 the block axis
  std::optional<std::int32_t> inner[2];  // the container's definite inner sizes
  bool reversed[2] = {false, false};     // physical reverse flags
  std::uint8_t align_items = 0;
};

struct FlexItem {
  NodeKey node;
  const LayoutStyle* style = nullptr;
  bool measured_leaf = false;
  int main = 0;           // the container's main axis
  block::BoxSizes sizes;  // border-box sizes against the container's inner sizes
  Edges margin = {};      // top, right, bottom, left
  std::array<bool, 4> auto_margin = {};
  std::int32_t main_edges = 0;
  std::int32_t cross_edges = 0;
  std::int32_t main_min = 0;  // border box
  std::int32_t main_max = kNoMaximum;
  std::int32_t cross_min = 0;
  std::int32_t cross_max = kNoMaximum;
  std::optional<std::int32_t> main_size;    // the style's definite main size, border box
  std::optional<std::int32_t> cross_size;   // definite cross size, border box
  std::optional<std::int32_t> fit_cross;    // measured cross size when not definite
  std::uint8_t main_keyword = 0;            // 1 min-content, 2 max-content, 3 fit-content
  std::optional<std::int32_t> base;         // content box
  std::optional<std::int32_t> min_main;     // content box, from the style
  std::optional<std::int32_t> content_min;  // content-based minimum, content box
  bool auto_min = false;  // the minimum is automatic and may come from the content
  float grow = 0;
  float shrink = 0;
  std::uint8_t align = 0;
  bool stretches = false;
  bool relative = false;
  bool scrolls = false;

  // Filled while the item is laid out and placed.
  std::int32_t hypothetical = 0;
  std::int32_t target = 0;
  std::int32_t used_cross = 0;  // border box
  std::int32_t baseline = 0;
  FragmentId fragment = 0;
  bool held = false;
  std::optional<std::int32_t> min_content;  // along the main axis, border box

  std::int32_t main_start_margin(const ItemFrame& f) const {
    return margin[start_side(f.main, f.reversed[f.main])];
  }
  std::int32_t main_end_margin(const ItemFrame& f) const {
    return margin[end_side(f.main, f.reversed[f.main])];
  }
  std::int32_t cross_start_margin(const ItemFrame& f) const {
    return margin[start_side(1 - f.main, f.reversed[1 - f.main])];
  }
  std::int32_t cross_end_margin(const ItemFrame& f) const {
    return margin[end_side(1 - f.main, f.reversed[1 - f.main])];
  }
  bool cross_start_auto(const ItemFrame& f) const {
    return auto_margin[start_side(1 - f.main, f.reversed[1 - f.main])];
  }
  bool cross_end_auto(const ItemFrame& f) const {
    return auto_margin[end_side(1 - f.main, f.reversed[1 - f.main])];
  }
  std::int32_t main_margins() const;
  std::int32_t cross_margins() const;
  // Taking part in baseline alignment: code 7 or 8 with no auto cross margin.
  bool baseline_aligned(const ItemFrame& f) const;
  // Base clamped by the maximum, raised to the minimum, at least 0.
  std::int32_t hypothetical_size() const;
  std::int32_t max_content_box() const;  // the maximum main size less the edges
  std::int32_t min_content_box() const;  // the minimum in use, content box
};

// A size keyword (min-content, max-content, fit-content) of a length: 1, 2
// or 3; 0 otherwise.
std::uint8_t keyword_bits(const StyleLength& length);

// Builds the item of a child; `InvalidLength` failures carry their reason.
support::Result<FlexItem, LengthFailure> build_flex_item(NodeKey node, const LayoutStyle& style,
                                                         bool measured_leaf, const ItemFrame& frame,
                                                         LayoutStoreCell& store);

// The content size of a keyword-sized or automatic main size from the
// child's min-content and max-content sizes (border box) and the available
// size (fit-content).
std::int32_t content_size_of(std::uint8_t keyword, std::int32_t min, std::int32_t max,
                             std::optional<std::int32_t> available);

// The content-based minimum of an item (content box) from its min-content
// size along the main axis (border box).
std::int32_t content_based_minimum(const FlexItem& item, std::int32_t min_content);

}  // namespace telso::flex
