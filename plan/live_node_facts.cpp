/*
 * Works out the focus bits and the accessibility state of a node from property values looked up by
 * numeric key. Both entry points accept a null property set, giving back the incoming flags or a
 * zero state. The accessibility flags come mainly from a table of key and expected value, and the
 * value position is computed afterwards from up to three text properties.
 */
#include "plan/live_node_facts.h"

#include <algorithm>
#include <cmath>

#include "plan/keyword_maps.h"
#include "plan/node_readers.h"

namespace telso {
namespace {

constexpr uint16_t kValueNow = 256;
constexpr uint16_t kValueMin = 257;
constexpr uint16_t kValueMax = 258;

// A missing value or one of another kind matches neither true nor false, so an absent property is
// not mistaken for false.
bool is_bool(const std::optional<NodePropertyValue>& v, bool expected) {
  return v && v->kind == NodePropertyValue::Kind::Bool && v->flag == expected;
}

std::optional<std::string_view> text_of(const NodeProperties& properties, uint16_t key) {
  const auto v = properties.get(key);
  if (!v || v->kind != NodePropertyValue::Kind::PooledText) return std::nullopt;
  return properties.pooled_text(v->text_entry);
}

std::optional<float> finite_parse_general_f32(const NodeProperties& properties, uint16_t key) {
  const auto text = text_of(properties, key);
  if (!text) return std::nullopt;
  const auto f = parse_general_f32(*text);
  if (!f || !std::isfinite(*f)) return std::nullopt;
  return f;
}

struct FlagRow {
  uint32_t bit;
  uint16_t key;
  const char* text;  // null: the bool true
};
// Key 28 holds one text, so at most one of its three bits is set. Bit 0x20 has no row because it
// depends on a value being present rather than on a match.
constexpr FlagRow kFlagRows[] = {
    {0x1, 25, nullptr},   {0x2, 24, nullptr},  {0x4, 224, "true"},    {0x8, 29, nullptr},
    {0x10, 31, nullptr},  {0x40, 26, nullptr}, {0x80, 28, "polite"},  {0x100, 28, "assertive"},
    {0x200, 231, "true"}, {0x800, 28, "off"},  {0x1000, 26, "false"}, {0x2000, 73, "vertical"},
};

}  // namespace

uint32_t node_focus_flags(const NodeProperties* properties, uint32_t flags, uint32_t focus_bit,
                          uint32_t disabled_bit) {
  if (!properties) return flags;
  // A focusable value of whatever kind hides tabIndex, and false clears a focus bit already in the
  // incoming flags.
  if (const auto focusable = properties->get(prop_key::focusable)) {
    if (focusable->kind == NodePropertyValue::Kind::Bool) {
      flags = focusable->flag ? flags | focus_bit : flags & ~focus_bit;
    }
  } else if (const auto tab = properties->get(prop_key::tabIndex);
             tab && tab->kind == NodePropertyValue::Kind::Number) {
    flags |= focus_bit;
  }
  // This can add the disabled bit but does not clear one passed in.
  if (is_bool(properties->get(prop_key::disabled), true)) flags |= disabled_bit;
  return flags;
}

AccessibilityState node_accessibility_state(const NodeProperties* properties) {
  AccessibilityState state;
  if (!properties) return state;
  for (const FlagRow& row : kFlagRows) {
    bool set;
    if (!row.text) {
      set = is_bool(properties->get(row.key), true);
    } else {
      set = text_of(*properties, row.key) == std::string_view(row.text);
      // An expanded state of false may also be the bool.
      if (row.bit == 0x1000) set = set || is_bool(properties->get(row.key), false);
    }
    if (set) state.flags |= row.bit;
  }
  const auto now_text = text_of(*properties, kValueNow);
  if (!now_text) return state;
  // Set as soon as the current value is a text, even if that text does not parse or the range is
  // empty.
  state.flags |= 0x20;
  const float min = finite_parse_general_f32(*properties, kValueMin).value_or(0.0f);
  const float max = finite_parse_general_f32(*properties, kValueMax).value_or(100.0f);
  // An empty or reversed range keeps position 0 and avoids dividing by zero.
  if (max - min > 0) {
    const auto parsed = parse_general_f32(*now_text);
    // A value that is unreadable or below the minimum counts as the minimum; one above the maximum
    // is capped on the next line. With 0 to 200, a value of 50 gives 0.25 and so 250000, and 300
    // gives 1000000.
    const float now = parsed && std::isfinite(*parsed) && *parsed >= min ? *parsed : min;
    const double fraction = (std::min(max, now) - min) / static_cast<double>(max - min);
    state.value_position = static_cast<uint32_t>(std::lround(fraction * 1000000.0));
  }
  return state;
}

}  // namespace telso
