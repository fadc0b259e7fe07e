// The core's style keys 1..87: what each key carries, how a computed style
// stores it and whether a node without its own value takes its parent's.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/core/computed_style.h"

namespace telso {

enum class StyleKeyStorage : std::uint8_t {
  Value,        // a StyleValue in a place of its own
  AllPaddings,  // written into keys 28..31
  BothGaps,     // written into keys 24 and 25
  ColourWords,  // colour word, second colour word and two flag bits
  FontSize,     // 1/64 pt plus a precise f32
  Byte,
  Flag,
  Float,
  Half,   // 16 bits
  Entry,  // a StyleEntry of the computed style's entries
};

enum class StyleInheritance : std::uint8_t {
  No,
  Yes,
  Propagates,   // text decoration lines accumulate down the tree
  KeywordZero,  // only Keyword 0 is taken from the parent
};

struct StyleKeyInfo {
  StyleKey key = 0;
  std::string_view name;  // the registry property it carries, or what it is
  std::optional<std::uint8_t> registry_id;
  StyleKeyStorage storage = StyleKeyStorage::Value;
  StyleInheritance inheritance = StyleInheritance::No;
};

// The row of key 1..87; none for 0 and above 87.
std::optional<StyleKeyInfo> style_key_info(StyleKey key);

}  // namespace telso
