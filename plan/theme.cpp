/*
 * Resolves names and font-family text against a plan's theme rows, families and font stacks, which
 * it only reads. Values come in through resolve_theme_references, which walks a tree and hands its
 * entries to resolve_theme_value, or through resolve_theme_role_value, which can ask a caller's
 * resolver instead. Both look up theme rows by name, and a value that does not resolve comes back
 * unchanged. Family text goes to parse_theme_value, which tries a stack number, then a stack equal
 * to the whole list, then the entries in turn.
 */
#include "plan/theme.h"

#include <cmath>
#include <span>

#include "plan/keyword_maps.h"
#include "support/ascii_case.h"
#include "support/unicode.h"

namespace telso {
namespace {

bool is_finite_f32(std::string_view text) {
  const auto f = parse_general_f32(text);
  return f && std::isfinite(*f);
}

// The generic family keywords in the literal parser's order; "-apple-system"
// is another name of the first.
constexpr std::string_view kGenericFamilies[] = {"system-ui", "ui-sans-serif", "sans-serif",
                                                 "ui-serif",  "serif",         "ui-monospace",
                                                 "monospace", "ui-rounded"};

std::optional<uint8_t> generic_family_code(const FamilyEntry& entry) {
  // A quoted keyword means the family of that name and never the generic one.
  if (entry.quoted) return std::nullopt;
  if (support::equal_ignoring_ascii_case(entry.name, "-apple-system")) return 0;
  for (uint8_t i = 0; i < 8; ++i) {
    if (support::equal_ignoring_ascii_case(entry.name, kGenericFamilies[i])) return i;
  }
  return std::nullopt;
}

// A stack's members, or none when its range is not within the member table.
std::optional<std::span<const StackMemberRow>> stack_members(const Plan& plan, size_t stack) {
  const RowRange r = plan.stacks[stack].members;
  // Compares by subtraction, since start plus count could wrap.
  if (r.start > plan.stack_members.size() || r.count > plan.stack_members.size() - r.start) {
    return std::nullopt;
  }
  return std::span<const StackMemberRow>(plan.stack_members).subspan(r.start, r.count);
}

bool family_named(const Plan& plan, uint32_t family, std::string_view name) {
  if (family >= plan.families.size()) return false;
  const auto text = lookup_string(plan, plan.families[family].name);
  return text && support::equal_ignoring_ascii_case(*text, name);
}

bool member_matches(const Plan& plan, const StackMemberRow& member, const FamilyEntry& entry) {
  // An unquoted keyword matches only its generic member, stored as code + 1 with no family:
  // sans-serif, code 2, needs kind 3. Kind 0 marks a named family.
  if (const auto code = generic_family_code(entry)) {
    return member.kind == *code + 1 && !member.family;
  }
  return member.kind == 0 && member.family && family_named(plan, *member.family, entry.name);
}

// Pieces of a family list split at the commas outside quotes.
std::vector<FamilyEntry> family_list(std::string_view text) {
  std::vector<FamilyEntry> entries;
  char quote = 0;
  size_t start = 0;
  // Runs one step past the last character so that the final piece is closed without a comma. A
  // quote left open takes the rest of the text into one entry.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size()) {
      const char c = text[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '\'' || c == '"') {
        quote = c;
        continue;
      }
      if (c != ',') continue;
    }
    // Blank pieces are dropped, so "Unknown, " yields one entry.
    if (auto entry = parse_family_name(text.substr(start, i - start))) entries.push_back(*entry);
    start = i + 1;
  }
  return entries;
}

// "#" and "+" at most once each, then decimal digits that fit 16 bits.
std::optional<uint16_t> stack_number(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - '0');
    // Checking after each digit means n never exceeds 655359, so the 32-bit sum cannot overflow.
    if (n > 0xFFFF) return std::nullopt;
  }
  return static_cast<uint16_t>(n);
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

// The match is case-sensitive, and the first of several rows with one name wins. The pointer goes
// into plan.theme and lasts only while that table is left alone.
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
  // The family text is handed out only when a stack for it exists, so a caller that parses it
  // again gets a found match.
  if (!parse_theme_value(plan, value).found) return std::nullopt;
  return value;
}

// Returns the trimmed text with its unit, but checks the number without it: "1.5rem" is tested as
// "1.5". The rem test must precede the em test, which would leave "1.5r". Rows that are not plain,
// and kinds other than the three below, give nothing.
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

std::optional<FamilyEntry> parse_family_name(std::string_view piece) {
  std::string_view name = support::trim_white_space(piece);
  bool quoted = false;
  // The length test keeps a lone quote mark from serving as both ends.
  if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') &&
      name.back() == name.front()) {
    name = support::trim_white_space(name.substr(1, name.size() - 2));
    quoted = true;
  }
  if (name.empty()) return std::nullopt;
  return FamilyEntry{quoted, name};
}

ThemeStackMatch parse_theme_value(const Plan& plan, std::string_view text) {
  const std::string_view trimmed = support::trim_white_space(text);
  const size_t stacks = plan.stacks.size();
  // A well-formed number ends the search even when no such stack exists; the index is still
  // reported, with found false.
  if (const auto n = stack_number(trimmed)) return {*n < stacks, *n};
  const std::vector<FamilyEntry> wanted = family_list(trimmed);
  if (wanted.empty()) return {};
  // The upper limit keeps s within the 16-bit index of the result.
  for (size_t s = 0; s < stacks && s <= 0xFFFF; ++s) {
    const auto members = stack_members(plan, s);
    // wanted is not empty here, so a stack without members cannot match.
    if (!members || members->size() != wanted.size()) continue;
    bool all = true;
    for (size_t k = 0; k < wanted.size() && all; ++k) {
      all = member_matches(plan, (*members)[k], wanted[k]);
    }
    if (all) return {true, static_cast<uint16_t>(s)};
  }
  for (const FamilyEntry& entry : wanted) {
    // A generic code serves directly as a stack number, which relies on the plan keeping the
    // generic stacks first, in code order. It also ends the search, so later entries are not
    // tried.
    if (const auto code = generic_family_code(entry)) return {*code < stacks, *code};
    std::optional<uint32_t> family;
    for (uint32_t f = 0; f < plan.families.size() && !family; ++f) {
      if (family_named(plan, f, entry.name)) family = f;
    }
    if (!family) continue;
    auto holds = [&](size_t s, bool first_only) {
      const auto members = stack_members(plan, s);
      if (!members) return false;
      for (size_t k = 0; k < members->size(); ++k) {
        if (first_only && k > 0) break;
        if ((*members)[k].family == family) return true;
      }
      return false;
    };
    // A stack led by the family wins over a lower-numbered one that holds it further down, so the
    // first pass must cover all stacks before the second starts.
    for (bool first_only : {true, false}) {
      for (size_t s = 0; s < stacks && s <= 0xFFFF; ++s) {
        if (holds(s, first_only)) return {true, static_cast<uint16_t>(s)};
      }
    }
  }
  return {};
}

// Odd modes ask the caller's resolver and mode 0 asks the theme; mode 2, other even modes,
// non-text values and failed lookups give the value back unchanged.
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

// A text is taken as a theme name, and its replacement depends on kind and sub: a colour literal
// for 5 and 3, a stack number for 5 and 56, none for 5 and 87. Kind 0 and the rest of kind 5 get
// the row's checked text or colour literal. Text that names no usable row stays as it is.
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
    if (const auto stack = parse_theme_value(plan, *family); stack.found) {
      return Value::number(stack.index);
    }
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
    // The low byte of kind_word is the kind and the next 16 bits are the sub: 0x0305 gives kind 5,
    // sub 3.
    entry.value =
        resolve_theme_value(plan, static_cast<uint8_t>(entry.kind_word & 0xFF),
                            static_cast<uint16_t>(entry.kind_word >> 8), std::move(taken));
  }
  // Children are resolved by recursion, so deeper nesting of lists uses more native stack.
  for (ThemeValueList& child : list.children) resolve_theme_references(plan, child);
}

}  // namespace telso
