#include "plan/theme.h"

#include <cmath>

#include "plan/keyword_maps.h"
#include "support/unicode.h"

namespace telso {
namespace {

bool is_finite_f32(std::string_view text) {
  const auto f = parse_general_f32(text);
  return f && std::isfinite(*f);
}

std::string_view unquoted(std::string_view name) {
  if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') &&
      name.back() == name.front()) {
    return name.substr(1, name.size() - 2);
  }
  return name;
}

std::optional<uint16_t> family_index(const Plan& plan, std::string_view name) {
  for (size_t i = 0; i < plan.families.size() && i <= 0xFFFF; ++i) {
    if (plan_string(plan, plan.families[i].name) == name) return static_cast<uint16_t>(i);
  }
  return std::nullopt;
}

// The theme value of a name: a valid value text for non-colour entries, the
// colour literal for colour entries.
std::optional<std::string_view> theme_value_of_name(const Plan& plan, std::string_view name) {
  const ThemeRow* row = theme_row_by_name(plan, name);
  if (!row) return std::nullopt;
  if (row->byte3 != static_cast<uint8_t>(ThemeValueKind::Colour)) {
    return theme_row_value_text(plan, *row);
  }
  return colour_literal_of(plan, row->value, false);
}

}  // namespace

bool is_plain_theme_entry(const Plan& plan, const ThemeRow& row) {
  return row.slices.count == 0 && plan_string(plan, row.role).empty();
}

const ThemeRow* theme_row_by_name(const Plan& plan, std::string_view name) {
  for (const ThemeRow& row : plan.theme) {
    if (plan_string(plan, row.name) == name) return &row;
  }
  return nullptr;
}

std::optional<std::string_view> theme_text(const Plan& plan, std::string_view name) {
  const ThemeRow* row = theme_row_by_name(plan, name);
  if (!row) return std::nullopt;
  return plan_string(plan, row->value);
}

std::optional<std::string_view> theme_font_family_of(const Plan& plan, std::string_view name) {
  const ThemeRow* row = theme_row_by_name(plan, name);
  if (!row || row->byte3 != static_cast<uint8_t>(ThemeValueKind::Family) ||
      !is_plain_theme_entry(plan, *row)) {
    return std::nullopt;
  }
  const std::string_view value = plan_string(plan, row->value);
  if (!parse_theme_value(plan, value)) return std::nullopt;
  return value;
}

std::optional<std::string_view> theme_row_value_text(const Plan& plan, const ThemeRow& row) {
  if (!is_plain_theme_entry(plan, row)) return std::nullopt;
  const std::string_view text = support::trim_white_space(plan_string(plan, row.value));
  switch (static_cast<ThemeValueKind>(row.byte3)) {
    case ThemeValueKind::Text:
      if (text.empty()) return std::nullopt;
      return text;
    case ThemeValueKind::Number:
      if (!is_finite_f32(text)) return std::nullopt;
      return text;
    case ThemeValueKind::Length: {
      std::string_view number = text;
      if (text.ends_with("px")) {
        number = text.substr(0, text.size() - 2);
      } else if (text.size() >= 3 && text.ends_with("rem")) {
        number = text.substr(0, text.size() - 3);
      } else if (text.ends_with("em")) {
        number = text.substr(0, text.size() - 2);
      } else if (text.ends_with("%")) {
        number = text.substr(0, text.size() - 1);
      }
      if (!is_finite_f32(number)) return std::nullopt;
      return text;
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string_view> theme_colour_by_name(const Plan& plan, std::string_view name) {
  const ThemeRow* row = theme_row_by_name(plan, name);
  if (!row) return std::nullopt;
  return colour_literal_of(plan, row->value, row->byte3 != 0);
}

std::optional<uint16_t> parse_theme_value(const Plan& plan, std::string_view text) {
  const std::string_view trimmed = support::trim_white_space(text);
  if (!trimmed.empty() && trimmed[0] == '#') {
    const std::string_view digits = trimmed.substr(1);
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    uint32_t index = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      index = index * 10 + static_cast<uint32_t>(c - '0');
    }
    if (index >= plan.families.size() || index > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(index);
  }
  std::optional<uint16_t> first;
  size_t start = 0;
  for (;;) {
    const size_t comma = trimmed.find(',', start);
    const std::string_view piece = trimmed.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const std::string_view name = unquoted(support::trim_white_space(piece));
    if (name.empty()) return std::nullopt;
    const auto index = family_index(plan, name);
    if (!index) return std::nullopt;
    if (!first) first = index;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return first;
}

Value resolve_theme_role_value(const Plan& plan, uint8_t mode, const ThemeResolver& resolver,
                               Value value) {
  if (mode == 2 || !value.is_text()) return value;
  const std::string_view text = value.as_text();
  if (mode % 2 == 1) {
    if (!resolver) return value;
    if (auto found = resolver(text)) return Value::text(*found);
    return value;
  }
  if (mode == 0) {
    if (auto found = theme_value_of_name(plan, text)) return Value::text(*found);
  }
  return value;
}

Value resolve_theme_value(const Plan& plan, uint8_t kind, uint16_t sub, Value value) {
  if (!value.is_text()) return value;
  const std::string_view text = value.as_text();
  if (kind == 5 && sub == 3) {
    const ThemeRow* row = theme_row_by_name(plan, text);
    if (!row) return value;
    if (auto colour = colour_literal_of(plan, row->value, row->byte3 != 0)) {
      return Value::text(*colour);
    }
    return value;
  }
  if (kind == 5 && sub == 56) {
    const auto family = theme_font_family_of(plan, text);
    if (!family) return value;
    if (auto index = parse_theme_value(plan, *family)) return Value::number(*index);
    return value;
  }
  if (kind == 5 && sub == 87) return value;
  if (kind != 0 && kind != 5) return value;
  if (auto found = theme_value_of_name(plan, text)) return Value::text(*found);
  return value;
}

void resolve_theme_references(const Plan& plan, ThemeValueList& list) {
  for (ThemeValueList::Entry& entry : list.entries) {
    if (!entry.value) continue;
    Value taken = std::move(*entry.value);
    entry.value =
        resolve_theme_value(plan, static_cast<uint8_t>(entry.kind_word & 0xFF),
                            static_cast<uint16_t>(entry.kind_word >> 8), std::move(taken));
  }
  for (ThemeValueList& child : list.children) resolve_theme_references(plan, child);
}

}  // namespace telso
