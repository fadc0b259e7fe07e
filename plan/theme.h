// Theme readers: entries by name, their value texts by kind, colour and font
// family checks, and the resolution of theme references in style values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

// Value kinds of theme rows.
enum class ThemeValueKind : uint8_t { Colour = 0, Length = 1, Number = 2, Text = 3, Family = 6 };

// A row with no slices and an empty role.
bool is_plain_theme_entry(const Plan& plan, const ThemeRow& row);
// The first theme row whose name is `name`.
const ThemeRow* theme_row_by_name(const Plan& plan, std::string_view name);

// The first row's value text, whatever its kind.
std::optional<std::string_view> theme_text(const Plan& plan, std::string_view name);
// The value text of a plain font-family entry the plan's families resolve.
std::optional<std::string_view> theme_font_family_of(const Plan& plan, std::string_view name);
// A plain entry's trimmed value text when it is valid for its kind.
std::optional<std::string_view> theme_row_value_text(const Plan& plan, const ThemeRow& row);
// The colour literal of the first row named `name` (refused unless a colour entry).
std::optional<std::string_view> theme_colour_by_name(const Plan& plan, std::string_view name);

// A font-family value resolved to one of the theme's font stacks: a stack
// number ("2", "#2", "#+2"), the stack whose members are exactly the listed
// families, else the first listed family that a stack holds. `index` is also
// kept when it is not found (a stack number past the stacks).
struct ThemeStackMatch {
  bool found = false;
  uint16_t index = 0;
  friend bool operator==(const ThemeStackMatch&, const ThemeStackMatch&) = default;
};
ThemeStackMatch parse_theme_value(const Plan& plan, std::string_view text);

// One piece of a family list: trimmed, and unquoted when it is quoted.
struct FamilyEntry {
  bool quoted = false;
  std::string_view name;
  friend bool operator==(const FamilyEntry&, const FamilyEntry&) = default;
};
std::optional<FamilyEntry> parse_family_name(std::string_view piece);

// A role value: mode 2 keeps it, an odd mode asks `resolver`, mode 0 looks
// the text up as a theme name. Non-texts and misses come back unchanged.
using ThemeResolver = std::function<std::optional<std::string>(std::string_view)>;
Value resolve_theme_role_value(const Plan& plan, uint8_t mode, const ThemeResolver& resolver,
                               Value value);

// A style value of kind `kind` and sub-kind `sub`, with a theme name
// replaced by the theme's value; other values come back unchanged.
Value resolve_theme_value(const Plan& plan, uint8_t kind, uint16_t sub, Value value);

// Pending style values: entries {kind word (kind byte, sub-kind << 8), value}
// and child records, resolved in place, parents before children.
struct ThemeValueList {
  struct Entry {
    uint32_t kind_word = 0;
    std::optional<Value> value;
  };
  std::vector<Entry> entries;
  std::vector<ThemeValueList> children;
};
void resolve_theme_references(const Plan& plan, ThemeValueList& list);

}  // namespace telso
