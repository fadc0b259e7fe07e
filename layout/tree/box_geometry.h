// Box geometry shared by the leaf solver and the solvers' support: the four
// sides of paddings and margins, the border-box size of one axis, and a
// box's overflow with one child.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "layout/api/calc_table.h"
#include "layout/api/fragment.h"
#include "layout/api/layout_refusal.h"
#include "layout/api/layout_style.h"
#include "layout/api/style_length.h"

namespace telso {

// Top, right, bottom, left in 1/64 pt, or the reason the first invalid side
// gave.
struct FourSides {
  std::array<std::int32_t, 4> sides = {};
  std::optional<LengthFailure> invalid;
  friend bool operator==(const FourSides&, const FourSides&) = default;
};

// Paddings never go below 0.
FourSides resolve_padding_lengths(const std::array<StyleLength, 4>& lengths, bool basis_definite,
                                  std::int32_t basis, const CalcTable& calc);
// Margins keep their sign.
FourSides resolve_edge_lengths(const std::array<StyleLength, 4>& lengths, bool basis_definite,
                               std::int32_t basis, const CalcTable& calc);

enum class BoxAxis : std::uint8_t { Inline, Block };

// Whether either overflow byte makes the box a scroll container.
bool is_scroll_container(const LayoutStyle& style);

// The border-box size of one axis, given the size and the axis' edges
// (padding plus border).
std::int32_t adjust_axis_size_for_edges(const LayoutStyle& style, std::int32_t size, BoxAxis axis,
                                        std::int32_t edges);

// A child at (x, y) whose own overflow rectangle is `child`.
LayoutRect overflow_rect_with_child(std::int32_t box_width, std::int32_t box_height, std::int32_t x,
                                    std::int32_t y, const LayoutRect& child);

}  // namespace telso
