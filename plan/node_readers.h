// Node and binding readers of a validated plan: parents, window filters,
// binding lookups and the literal property tests built on them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "plan/plan.h"

namespace telso {

// Property keys (property numbering of the scene schema) the readers test.
namespace prop_key {
inline constexpr uint16_t imageSource = 1;
inline constexpr uint16_t disabled = 5;
inline constexpr uint16_t focusable = 10;
inline constexpr uint16_t tabIndex = 13;
inline constexpr uint16_t href = 14;
inline constexpr uint16_t type = 15;
inline constexpr uint16_t value = 17;
inline constexpr uint16_t accessibilityRole = 21;
inline constexpr uint16_t semanticTag = 33;
inline constexpr uint16_t virtualized = 37;
inline constexpr uint16_t id = 44;
inline constexpr uint16_t popover = 45;
inline constexpr uint16_t navigationKey = 51;
inline constexpr uint16_t navigationBack = 52;
inline constexpr uint16_t backgroundMaterial = 54;
inline constexpr uint16_t navigationDetent = 72;
inline constexpr uint16_t heightDragFor = 75;
inline constexpr uint16_t transformDragFor = 76;
inline constexpr uint16_t autofocus = 112;
inline constexpr uint16_t buttonStyle = 217;
inline constexpr uint16_t navigationGrabber = 266;
inline constexpr uint16_t listRows = 264;
inline constexpr uint16_t start = 274;
}  // namespace prop_key

// Style property ids (the style registry) the readers test.
namespace style_key {
inline constexpr uint16_t height = 1;
inline constexpr uint16_t flex_direction = 14;
inline constexpr uint16_t position_type = 23;
inline constexpr uint16_t display = 31;
inline constexpr uint16_t overflow_x = 33;
inline constexpr uint16_t overflow_y = 34;
inline constexpr uint16_t z_index = 35;
inline constexpr uint16_t background_color = 47;
inline constexpr uint16_t opacity = 48;
inline constexpr uint16_t translate = 60;
inline constexpr uint16_t scale = 61;
inline constexpr uint16_t rotate = 62;
inline constexpr uint16_t transition = 76;
inline constexpr uint16_t field_sizing = 80;
inline constexpr uint16_t touch_action = 83;
inline constexpr uint16_t tint_color = 86;
inline constexpr uint16_t layout_transition = 143;
inline constexpr uint16_t corner_shape = 153;
inline constexpr uint16_t rotate_axis = 157;
inline constexpr uint16_t press_haptic = 166;
inline constexpr uint16_t user_select = 174;
inline constexpr uint16_t hit_slop_top = 229;
inline constexpr uint16_t hit_slop_left = 232;
inline constexpr uint16_t safe_area = 242;
}  // namespace style_key

inline constexpr uint8_t kStyleBinding = 1;
inline bool is_style_binding(const BindingRow& b) {
  return b.kind == kStyleBinding;
}
inline bool is_property_binding(const BindingRow& b) {
  return b.kind != kStyleBinding;
}

// A raw row (33 or 12 bytes) decoded; none gives a missing row. Fewer bytes stop.
std::optional<NodeRow> decode_node_row(std::optional<std::span<const uint8_t>> raw);
std::optional<BindingRow> decode_binding_row(std::optional<std::span<const uint8_t>> raw);

// The binding rows [next, end) of a node, walked in row order.
struct BindingCursor {
  const Plan* plan = nullptr;
  uint32_t next = 0;
  uint32_t end = 0;

  std::optional<BindingRow> next_row();
};
BindingCursor node_bindings(const Plan& plan, uint32_t node);
BindingCursor binding_range(const Plan& plan, RowRange bindings);

// The node's parent, or the parent node of the nearest enclosing region.
std::optional<uint32_t> node_parent(const Plan& plan, uint32_t node);

// A list window {enabled, node, low, high} over the children of one node.
struct WindowFilter {
  uint32_t enabled = 0;
  uint32_t node = 0;
  uint32_t low = 0;
  uint32_t high = 0;
};
bool match_node_rows(const Plan& plan, WindowFilter filter, const NodeRow& row);

// The string id of the last property binding with `key` when its body is a
// text literal.
std::optional<StringId> find_binding(const Plan& plan, RowRange bindings, uint16_t key);
std::optional<std::string_view> find_binding_text(const Plan& plan, RowRange bindings,
                                                  uint16_t key);

// Style bindings with a key (compared as a byte widened to 16 bits).
std::optional<BindingRow> find_style_binding(const Plan& plan, uint32_t node, uint8_t key);
std::optional<BindingRow> next_style_binding(BindingCursor& cursor, uint8_t key);
std::optional<BindingRow> unique_style_binding(const Plan& plan, uint32_t node, uint8_t key);

// Whether the node's native form can change at run time (a non-literal body
// for one of the properties and styles that decide it).
inline constexpr uint32_t kNoNode = 0xFFFFFFFFu;
bool node_binding_flag(const Plan& plan, uint32_t node);

bool list_is_virtualized(const Plan& plan, uint32_t node);
bool node_has_list_rows(const Plan& plan, uint32_t node);
bool plan_has_selectable_text(const Plan& plan);

enum class UserSelect : uint8_t { None = 0, Text = 1, NotSet = 2 };
UserSelect node_user_select(const Plan& plan, const NodeRow& row);

bool is_popover_view(const Plan& plan, const NodeRow& row);

// Whether writes to the slot are seen outside the session's own turns.
bool slot_is_external(const Plan& plan, uint32_t slot);

}  // namespace telso
