// The style declaration table of one element: declarations sorted by their
// two sort keys, the lookup index by class, the admission rules of style
// values per property and the bitwise equality of style values.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/computed_style.h"
#include "engine/core/core_status.h"
#include "support/result.h"

namespace telso {

struct StyleDeclaration {
  // 0 plain value, 1 value in form 1, 2 value with a number (form 2).
  std::uint16_t form = 0;
  std::int16_t form_number = 0;  // form 2 only; never negative
  StyleValue value;              // kind 255 in form 2: no value
  std::uint32_t second_sort_key = 0;
  std::uint16_t first_sort_key = 0;
  std::uint16_t property_key = 0;  // 1..87, or bit 15 set for a token-bound property
  bool has_variant = false;        // member of class 3 under `variant`
  std::uint16_t variant = 0;
  std::uint16_t variant_companion = 0;
  bool in_class[3] = {false, false, false};
  friend bool operator==(const StyleDeclaration&, const StyleDeclaration&) = default;
};

struct StyleIndexEntry {
  std::uint16_t index_class = 0;  // 0, 1, 2 or 3
  std::uint16_t variant = 0;      // class 3 only
  std::uint64_t position = 0;     // in the sorted declarations
  friend bool operator==(const StyleIndexEntry&, const StyleIndexEntry&) = default;
};

struct StyleDeclarationTable {
  std::vector<StyleDeclaration> declarations;  // by (first, second sort key), stable
  std::vector<StyleIndexEntry> index;          // by (class, variant, position)
  friend bool operator==(const StyleDeclarationTable&, const StyleDeclarationTable&) = default;
};

// Checks every declaration (the first failure answers 29), then sorts a copy
// and builds its index.
support::Result<StyleDeclarationTable, CoreStatus> build_style_declarations(
    std::span<const StyleDeclaration> declarations);

CoreStatus check_style_declaration(const StyleDeclaration& declaration);

// Whether a value of its kind is admitted for the property key.
bool compare_literal_kind(std::uint16_t property_key, const StyleValue& value);

// The keys that take lengths (kinds 22, 23 and 29).
bool style_length_property(std::uint16_t property_key);

enum class IndexSearch : std::uint8_t { Found, NotFound };

// Binary search of a serialised index (8-byte entries {class, entry number},
// class 3 written as 0x10000 + variant); 29 for a truncated index or an entry
// of a class no index holds.
support::Result<IndexSearch, CoreStatus> style_index_contains(std::span<const std::uint8_t> index,
                                                              std::uint16_t index_class,
                                                              std::uint16_t variant,
                                                              std::uint64_t position);

// Bitwise equality by kind: 0.0 and -0.0 differ, a NaN equals the same NaN.
bool style_value_equals(const StyleValue& a, const StyleValue& b);

// The 32-bit class number an index entry is serialised under.
constexpr std::uint32_t serialised_index_class(const StyleIndexEntry& entry) {
  return entry.index_class == 3 ? 0x10000u + entry.variant : entry.index_class;
}

}  // namespace telso
