// Node kinds 0..34 and the parenting rule shared by the node tree and the
// layout wire.
#pragma once

#include <cstdint>

namespace telso {

inline constexpr std::uint32_t kNodeKindCount = 35;
inline constexpr std::uint32_t kTextNodeKind = 1;
inline constexpr std::uint32_t kInlineSpanKind = 4;

constexpr bool is_text_kind(std::uint32_t kind) {
  return kind == kTextNodeKind || kind == kInlineSpanKind;
}

// Kinds that take no children.
constexpr bool is_leaf_kind(std::uint32_t kind) {
  switch (kind) {
    case 2:
    case 5:
    case 8:
    case 9:
    case 12:
    case 23:
    case 25:
    case 26:
    case 27:
    case 28:
    case 30:
    case 31:
    case 32:
    case 33:
    case 34:
      return true;
    default:
      return false;
  }
}

// A text or inline-span parent takes only text and inline spans; a leaf kind
// takes nothing; every other kind takes anything.
constexpr bool node_kind_accepts_child(std::uint32_t parent, std::uint32_t child) {
  if (is_leaf_kind(parent)) return false;
  if (is_text_kind(parent)) return is_text_kind(child);
  return true;
}

}  // namespace telso
