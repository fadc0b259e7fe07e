// Capability keys: the dotted names of the engine features a plan uses, what
// each resolves to in this build, and which keys a given plan needs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plan/plan.h"

namespace telso {

enum class CapabilityKind : uint8_t {
  Core = 0,
  Builtin = 1,
  Prop = 2,
  PropType = 3,
  PlaceholderColor = 4,
  PaintStyle = 5,
  Node = 6,
  LayoutStyle = 7,
  NotLinked = 255,
};

// How translation and layout mount a node.
using MountKind = uint32_t;

// The low byte is the kind; the kind decides how the other bytes are read.
struct Capability {
  uint64_t bits = 255;

  static constexpr Capability of(CapabilityKind kind) { return {static_cast<uint8_t>(kind)}; }
  static constexpr Capability not_linked() { return of(CapabilityKind::NotLinked); }
  static constexpr Capability prop(uint8_t group, uint8_t member) {
    return {2u | uint64_t{group} << 16 | uint64_t{member} << 24};
  }
  static constexpr Capability paint_style(uint16_t style_id) {
    return {5u | uint64_t{style_id} << 16};
  }
  static constexpr Capability node(MountKind mount) { return {6u | uint64_t{mount} << 32}; }
  static constexpr Capability layout_style(uint16_t slot) { return {7u | uint64_t{slot} << 16}; }

  constexpr CapabilityKind kind() const { return static_cast<CapabilityKind>(bits & 0xFF); }
  constexpr bool linked() const { return kind() != CapabilityKind::NotLinked; }
  // Prop: the group (byte 2) and member (byte 3).
  constexpr uint8_t prop_group() const { return static_cast<uint8_t>(bits >> 16); }
  constexpr uint8_t prop_member() const { return static_cast<uint8_t>(bits >> 24); }
  // PaintStyle: the style property id; LayoutStyle: the layout slot.
  constexpr uint16_t style_id() const { return static_cast<uint16_t>(bits >> 16); }
  constexpr uint16_t layout_slot() const { return static_cast<uint16_t>(bits >> 16); }
  constexpr MountKind mount_kind() const { return static_cast<MountKind>(bits >> 32); }

  friend constexpr bool operator==(Capability, Capability) = default;
};

// Groups and named members of Prop capabilities.
inline constexpr uint8_t kPropGroupText = 2;
inline constexpr uint8_t kPropGroupRole = 3;
inline constexpr uint8_t kPropGroupHeadingLevel = 4;
inline constexpr uint8_t kPropGroupNamed = 6;
inline constexpr uint8_t kPropNavigationBar = 7;

// The main lookup; unknown keys give NotLinked.
Capability lookup_capability_key(std::string_view key);
// The short lists that plan inspection and style code try around the main lookup.
Capability match_style_capability_override(std::string_view key);
Capability match_extra_capability_key(std::string_view key);
Capability match_capability_key(std::string_view key);

// The main lookup of "style." and the registry name of a style property,
// answered from a table built once, without composing the key.
Capability style_capability(uint16_t style_id);

// The name of builtin `id` and whether this build links it; `id` below 63.
Capability builtin_capability(uint8_t id);

// "number", "bool", ..., "record" for the seven type kinds; none past them.
std::optional<std::string_view> type_kind_name(uint8_t kind);
// The name of a handler event byte (0 "press" .. 91 "pancancel"); none past them.
std::optional<std::string_view> handler_event_name(uint8_t event);

// "node." and the element kind's name, or "node.unknown-<kind>".
std::string element_kind_key(uint16_t kind);

// Whether any key names an opcode (other than Number, Return and Str) that
// `opcode_test` accepts, or a property other than text.
bool keys_need_code(std::span<const std::string_view> keys,
                    const std::function<bool(std::string_view)>& opcode_test);

// The caller's counts of needed keys, in byte order of the key texts.
struct CapabilityCounts {
  std::map<std::string, uint64_t, std::less<>> counts;
  // Set by plan inspection when sequences are handled elsewhere.
  bool skip_sequences = false;
};

// Raises, for every row of the plan that needs a key, that key's count by one.
void collect_plan_capabilities(const Plan& plan, CapabilityCounts& context);

}  // namespace telso
