// The sorted entries of a computed style: insertion, lookup and the readers of
// single entries that the layout driver and publication use.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/computed_style.h"
#include "engine/core/core_status.h"

namespace telso {

// The entry with exactly this key (a token id, 0x8000 | StyleKey or an
// internal key), or none.
const StyleEntry* find_entry(const std::vector<StyleEntry>& entries, std::uint16_t entry_key);
// Replaces the value of the entry with this key, else inserts it in key order;
// 25 when the vector cannot grow.
CoreStatus put_entry(std::vector<StyleEntry>& entries, std::uint16_t entry_key,
                     const StyleValue& value);

// Property entries, stored under 0x8000 | key.
CoreStatus insert_style_entry(std::vector<StyleEntry>& entries, StyleKey key,
                              const StyleValue& value);
// The value of key's entry, or the refused value.
StyleValue find_style_entry(const std::vector<StyleEntry>& entries, StyleKey key);

// A copy of a node's sorted entries with the keyword of its
// text-decoration-line entry (0 when it has none of kind keyword).
struct StyleWithDecoration {
  std::vector<StyleEntry> entries;
  std::uint8_t decoration_line = 0;
};
StyleWithDecoration style_with_decoration(const std::vector<StyleEntry>& entries);
// The keyword of the node's text-transform entry, or 0.
std::uint8_t text_transform_keyword(const std::vector<StyleEntry>& entries);

// The base font size in points of rem lengths: the 0xFFFE entry, else 16.
float rem_base(const std::vector<StyleEntry>& entries);
// Key 87 is "content".
bool field_sizing_is_content(const std::vector<StyleEntry>& entries);
// Key 84 as its keyword.
std::optional<std::uint16_t> justify_items_keyword(const std::vector<StyleEntry>& entries);
// Key 57 as its grid template reference.
std::optional<std::uint32_t> grid_template_reference(const std::vector<StyleEntry>& entries);
// Key 72 or 73 as its two placement words.
std::optional<std::pair<std::uint32_t, std::uint32_t>> grid_placement(
    const std::vector<StyleEntry>& entries, StyleKey key);

}  // namespace telso
