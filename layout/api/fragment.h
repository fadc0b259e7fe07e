// Fragment: the laid-out result of one box for one question, and the child
// placements it carries.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "layout/api/child_list.h"
#include "layout/api/ids.h"

namespace telso {

struct UnshapedMark {
  std::uint8_t flag = 0;  // 1: text in the box could not be shaped
  std::uint64_t stamp = 0;
};

struct LayoutRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

// An absolutely (2) or fixed (3) positioned box whose containing block is
// further up, with its static position in the coordinates of the fragment
// that carries it, and the static area it would have been aligned in there
// (a flex container's content box): its size and the alignment kind of
// each physical axis, 255 in `kind_x` for none.
struct PendingPositioned {
  static constexpr std::uint8_t kNoStaticArea = 255;
  NodeKey node;
  std::int32_t static_x = 0;
  std::int32_t static_y = 0;
  std::uint8_t position = 2;
  std::int32_t static_width = 0;
  std::int32_t static_height = 0;
  std::uint8_t kind_x = kNoStaticArea;
  std::uint8_t kind_y = 0;

  bool has_static_area() const { return kind_x != kNoStaticArea; }
  friend bool operator==(const PendingPositioned&, const PendingPositioned&) = default;
};

// A scroll container's scroll range: the scrollable content rectangle,
// its origin relative to the scrollport's (negative towards the start of a
// reversed axis), and the scrollport inside the border box (borders and
// scrollbar gutters taken off).
struct ScrollArea {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  LayoutRect scrollport;
  friend bool operator==(const ScrollArea&, const ScrollArea&) = default;
};

// Lengths and positions in 1/64 pt.
struct Fragment {
  UnshapedMark unshaped;
  std::optional<std::uint32_t> external_item;
  std::optional<std::int32_t> first_baseline;
  std::optional<std::int32_t> last_baseline;
  std::optional<std::int32_t> fragmentation_end;
  std::optional<std::uint32_t> exclusions;
  std::optional<std::uint32_t> second_value;
  ChildList children;
  std::vector<PendingPositioned> positioned;  // travelling up to their containing block
  std::vector<std::uint8_t> runs;             // fixed-size records of the inline and flex solvers
  NodeKey node;
  SpaceId space = 0;
  Epoch changed_turn = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  LayoutRect overflow;
  std::unique_ptr<ScrollArea> scroll_area;
  std::int32_t padding[4] = {0, 0, 0, 0};
  std::int32_t border[4] = {0, 0, 0, 0};
  std::int32_t solver_values[3] = {0, 0, 0};  // 0 for leaves
  std::uint8_t solver_byte = 0;               // 0 for leaves
  std::uint8_t flow_flag = 0;                 // read by block resumption
};

}  // namespace telso
