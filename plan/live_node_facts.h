// Focus and accessibility facts of a live node, read from its property values.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace telso {

// One property value of a live node: a text held in a shared-pool entry, a
// bool or a number.
struct NodePropertyValue {
  enum class Kind : uint8_t { PooledText = 0, Bool = 1, Number = 2 };
  Kind kind = Kind::Bool;
  uint32_t text_entry = 0;
  bool flag = false;
  double number = 0;
};

// The property set attached to a live node.
class NodeProperties {
 public:
  virtual ~NodeProperties() = default;
  virtual std::optional<NodePropertyValue> get(uint16_t key) const = 0;
  // The text of a shared-pool entry named by a PooledText value.
  virtual std::string_view pooled_text(uint32_t entry) const = 0;
};

// `flags` with the focus bit from focusable (or a numeric tabIndex) and the
// disabled bit from disabled; unchanged without a property set.
uint32_t node_focus_flags(const NodeProperties* properties, uint32_t flags, uint32_t focus_bit,
                          uint32_t disabled_bit);

struct AccessibilityState {
  uint32_t flags = 0;
  // accessibilityValueNow between min and max, in millionths.
  uint32_t value_position = 0;
  friend bool operator==(AccessibilityState, AccessibilityState) = default;
};
AccessibilityState node_accessibility_state(const NodeProperties* properties);

}  // namespace telso
