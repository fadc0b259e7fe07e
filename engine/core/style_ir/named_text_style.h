// Named text styles: the eleven platform text styles whose size, weight and
// line height follow the user's body text size along a fixed scale, their
// lookup by name, and the set of nodes that use them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/computed_style.h"
#include "engine/core/core_state.h"
#include "engine/core/core_status.h"

namespace telso {

struct NamedTextStyle {
  std::string_view name;
  std::string_view alternative;  // empty: none
  std::array<float, 13> sizes;
  std::array<float, 13> line_heights;
  float line_factor;                     // variant 2's
  std::array<std::uint16_t, 4> weights;  // by variant
};

inline constexpr std::size_t kNamedTextStyles = 11;
const std::array<NamedTextStyle, kNamedTextStyles>& named_text_styles();

// The row whose "-telso-" name or alternative name the text is, trimmed of
// white space and without regard to ASCII case.
std::optional<std::uint16_t> find_named_text_style(std::string_view text);

struct NamedTextStyleRequest {
  std::uint16_t style = 0;
  float largest = 0;  // a cap in points; NaN: none
  std::int32_t body_64 = 0;
  float body_points = 0;  // 0: body_64 / 64
  std::uint8_t variant = 0;
  std::uint8_t override_rules = 0;  // 1: replaces a weight and line height the node's rules set
  std::uint8_t keep_line_height = 0;
};

// 29 for a style index past the table, 13 for a size outside 0 ..
// 3,355,443 points (the style then unchanged).
CoreStatus apply_named_text_style(ComputedStyle& style, const NamedTextStyleRequest& request);

// The nodes that use named styles, as a bit set by slot index with the
// sorted indices of its non-zero words.
struct NamedNodeSet {
  std::vector<std::uint64_t> words;
  std::vector<std::uint32_t> used;  // sorted; exactly the words that are not zero
  std::uint64_t value = 0;
};

NamedNodeSet new_named_node_set(std::uint64_t value);
// Flips the node's bit; a node beyond the words is ignored.
void toggle_named_node(NamedNodeSet& set, std::uint32_t node);
// Records a kind-9 change naming the node, then flips its bit; with `grow`
// the words are first made to reach it.
CoreStatus mark_named_node(NamedNodeSet& set, CoreId node, bool grow,
                           std::vector<ChangeRecord>& changes);

}  // namespace telso
