// The plan's property writes on a node, by the class of the property's
// descriptor: native view properties, border sides, text content, the
// accessibility role, small integers, style properties and named attributes.
#pragma once

#include <cstdint>

#include "engine/core/scene_delta/node_values.h"
#include "engine/core/store/core_store.h"
#include "engine/core/style_ir/style_literal.h"

namespace telso {

// Descriptor bits: 0-7 the class, 8-14 the sub-key (15 the flag), 16-31 the
// style or property key.
inline constexpr std::uint8_t descriptor_class(std::uint32_t d) {
  return d & 0xFF;
}
inline constexpr std::uint8_t descriptor_sub_key(std::uint32_t d) {
  return (d >> 8) & 0x7F;
}
inline constexpr bool descriptor_flag(std::uint32_t d) {
  return (d & 0x8000) != 0;
}
inline constexpr std::uint16_t descriptor_key(std::uint32_t d) {
  return d >> 16;
}

// Pending-write kinds of the resolved values the classes append.
inline constexpr std::uint8_t kWriteSmallInteger = 1;  // payload: bit 32 present, the value
inline constexpr std::uint8_t kWriteResolved = 3;      // payload: key << 32, the 32-bit value

// `tokens`: the session's token table for style literals (none resolves no
// token). Every failure becomes the context's sticky status.
CoreStatus set_node_property(CoreCallContext& ctx, std::uint32_t descriptor, CoreId node,
                             const PropertyLiteral& literal, const TokenResolver* tokens = nullptr);

// Sets the node's value for `key` (or removes it, with none) in a copy of its
// value list, journalled with the node record; an equal value already there
// answers 255 and keeps the very list. 31 for a node that is not live.
CoreStatus set_node_value_column(CoreCallContext& ctx, CoreId node, std::uint16_t key,
                                 std::optional<NodeValueEntry> value);

}  // namespace telso
