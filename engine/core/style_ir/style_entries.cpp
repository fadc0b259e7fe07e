/*
 * Keeps a style's less common values in a vector sorted by 16-bit key, with distinct keys, and
 * reads typed values back from it. Lookups are binary searches, and put_entry() preserves the
 * order they depend on. Property keys are stored with an extra bit set, which separates them from
 * token keys. The typed readers check the kind of a value first and return a default or nothing
 * when it does not match.
 */
#include "engine/core/style_ir/style_entries.h"

#include <algorithm>

#include "engine/core/style_ir/style_value_kinds.h"

namespace telso {
namespace {

// Entry keys are 16-bit, so a vector of distinct keys never passes this.
constexpr std::size_t kMaxEntries = 0x10000;

std::vector<StyleEntry>::const_iterator lower(const std::vector<StyleEntry>& entries,
                                              std::uint16_t entry_key) {
  return std::lower_bound(entries.begin(), entries.end(), entry_key,
                          [](const StyleEntry& e, std::uint16_t k) { return e.key < k; });
}

}  // namespace

// The pointer refers into the vector and is valid only until the vector next changes.
const StyleEntry* find_entry(const std::vector<StyleEntry>& entries, std::uint16_t entry_key) {
  const auto it = lower(entries, entry_key);
  return it != entries.end() && it->key == entry_key ? &*it : nullptr;
}

namespace {

// The keyword byte of a property entry of kind keyword, else 0.
std::uint8_t keyword_of(const std::vector<StyleEntry>& entries, StyleKey key) {
  const StyleEntry* e = find_entry(entries, static_cast<std::uint16_t>(kPropertyEntryBit | key));
  if (e == nullptr || e->value.kind != static_cast<std::uint8_t>(StyleKind::Keyword)) return 0;
  // Only the low byte of the payload is returned. A result of 0 can mean a missing entry, another
  // kind or a zero keyword.
  return static_cast<std::uint8_t>(e->value.payload);
}

constexpr StyleKey kTextDecorationLine = 62;
constexpr StyleKey kTextTransform = 71;

}  // namespace

StyleWithDecoration style_with_decoration(const std::vector<StyleEntry>& entries) {
  return {entries, keyword_of(entries, kTextDecorationLine)};
}

std::uint8_t text_transform_keyword(const std::vector<StyleEntry>& entries) {
  return keyword_of(entries, kTextTransform);
}

// Replaces the value of an existing key, or inserts at the sorted position. The value must live
// outside the vector, because growing it frees the old storage.
CoreStatus put_entry(std::vector<StyleEntry>& entries, std::uint16_t entry_key,
                     const StyleValue& value) {
  const auto at = lower(entries, entry_key);
  // Kept as an index because the reserve below invalidates the iterator.
  const std::size_t index = static_cast<std::size_t>(at - entries.begin());
  if (at != entries.end() && at->key == entry_key) {
    entries[index].value = value;
    return CoreStatus::Success;
  }
  // Checked after the replacement case, so a full list still accepts new values for keys it holds.
  if (entries.size() >= kMaxEntries) return CoreStatus::AllocationRefused;
  if (entries.size() == entries.capacity()) {
    entries.reserve(std::max<std::size_t>(4, entries.size() * 2));
  }
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(index), {entry_key, value});
  return CoreStatus::Success;
}

CoreStatus insert_style_entry(std::vector<StyleEntry>& entries, StyleKey key,
                              const StyleValue& value) {
  return put_entry(entries, static_cast<std::uint16_t>(kPropertyEntryBit | key), value);
}

// A missing entry yields the refused value, so callers test the kind or presence instead of a
// pointer.
StyleValue find_style_entry(const std::vector<StyleEntry>& entries, StyleKey key) {
  const StyleEntry* e = find_entry(entries, static_cast<std::uint16_t>(kPropertyEntryBit | key));
  return e ? e->value : refused_value();
}

// Falls back to 16 points when no base was stored. compute_style() stores one only beside a grid
// template.
float rem_base(const std::vector<StyleEntry>& entries) {
  const StyleEntry* e = find_entry(entries, kEntryRemBase);
  return e && is_kind(e->value, StyleKind::Points) ? first_float(e->value) : 16.0f;
}

bool field_sizing_is_content(const std::vector<StyleEntry>& entries) {
  const StyleValue v = find_style_entry(entries, 87);
  return is_kind(v, StyleKind::Keyword) && v.payload == 1;
}

std::optional<std::uint16_t> justify_items_keyword(const std::vector<StyleEntry>& entries) {
  const StyleValue v = find_style_entry(entries, 84);
  if (!is_kind(v, StyleKind::Keyword)) return std::nullopt;
  return v.payload;
}

std::optional<std::uint32_t> grid_template_reference(const std::vector<StyleEntry>& entries) {
  const StyleValue v = find_style_entry(entries, 57);
  if (!is_kind(v, StyleKind::GridTemplate)) return std::nullopt;
  return v.first;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> grid_placement(
    const std::vector<StyleEntry>& entries, StyleKey key) {
  // Other keys are turned away before the lookup.
  if (key != 72 && key != 73) return std::nullopt;
  const StyleValue v = find_style_entry(entries, key);
  if (!is_kind(v, StyleKind::GridPlacement)) return std::nullopt;
  return std::pair{v.first, v.second};
}

}  // namespace telso
