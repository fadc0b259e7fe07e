/*
 * Turns a bound value into the computed form that styling and painting use. compute_styles tries
 * three stages in order: a table of precomputed literals, the rules of the property's paint class,
 * and the general style grammar. Paint classes mostly yield a setter with up to four 32-bit
 * numbers, while the general grammar yields a plain style value. Input that a stage recognises as
 * its own but cannot parse becomes Unresolved and does not reach the next stage. The rest compares
 * computed values, supplies the application's fixed tables and resolves viewport lengths.
 */
#include "engine/core-plan/computed/computed_values.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>

#include "engine/core-plan/paint/paint_operands_table.h"
#include "engine/core-plan/paint/paint_setters.h"
#include "engine/core-plan/paint_operands.h"
#include "engine/core/style_ir/style_keys.h"
#include "engine/core/style_ir/style_literal.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "num/decimal.h"
#include "plan/keyword_maps.h"
#include "plan/node_facts.h"
#include "plan/property_registry.h"
#include "plan/theme.h"
#include "support/ascii_case.h"
#include "support/unicode.h"

namespace telso {
namespace {

using Kind = ComputedValue::Kind;

constexpr StyleKey kColourGrammar = 3;  // the style key whose rules are the colour grammar
// A marker rather than a style key to parse with: value_grammar returns it for font_family, and
// general_value must catch it before parse_style_keyword is called.
constexpr std::uint16_t kThemeReferenceGrammar = 56;
// A longer list is refused as a whole, not cut to the first eight.
constexpr std::size_t kMaxShadows = 8;
constexpr double kRemLimit = 3355443.0;

ComputedValue unresolved() {
  return computed_of_kind(Kind::Unresolved);
}

std::uint32_t float_bits(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

// The result is a trimmed view, not a copy, so it must not outlive the text it was taken from.
std::optional<std::string_view> text_of(const Value& value) {
  if (!value.is_text()) return std::nullopt;
  return support::trim_white_space(value.as_text());
}

bool is_keyword(std::string_view text, std::string_view word) {
  return support::equal_ignoring_ascii_case(text, word);
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap for a text shorter than the
  // suffix.
  return text.size() >= suffix.size() &&
         is_keyword(text.substr(text.size() - suffix.size()), suffix);
}

std::optional<double> decimal_of(std::string_view text) {
  if (!is_decimal_literal(text)) return std::nullopt;
  auto parsed = parse_f64(text);
  if (!parsed.ok()) return std::nullopt;
  return parsed.value();
}

// A Number, or a text that is a decimal literal.
std::optional<double> number_of(const Value& value) {
  if (value.is_number()) return value.as_number();
  if (auto text = text_of(value)) return decimal_of(*text);
  return std::nullopt;
}

std::optional<float> finite_float(const Value& value) {
  auto number = number_of(value);
  if (!number) return std::nullopt;
  // Finiteness is tested after narrowing: 1e39 is a finite double but becomes infinity as a float.
  const float f = static_cast<float>(*number);
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}

// A single colour or a light-dark pair, after a theme role is replaced by
// its colour literal.
std::optional<std::uint64_t> colour_pair_of(const Plan& plan, std::string_view text) {
  // Theme roles are replaced before parsing, so the colour grammar only ever sees the literal
  // behind the name.
  if (auto themed = theme_colour_by_name(plan, text)) text = *themed;
  const StyleValue parsed = parse_style_keyword(kColourGrammar, StyleLiteral::of_text(text));
  // A single colour fills both halves of the pair, so later code handles one form whether or not
  // light and dark differ.
  if (is_kind(parsed, StyleKind::Rgba)) return colour_pair(parsed.first, parsed.first);
  if (is_kind(parsed, StyleKind::LightDark)) return colour_pair(parsed.first, parsed.second);
  return std::nullopt;
}

PaintSetter colour_setter(std::uint8_t paint_class) {
  switch (paint_class) {
    case 0:
      return paint_setters::background;
    case 4:
      return paint_setters::tint;
    case 21:
      return paint_setters::accent;
    case 23:
      return paint_setters::glass_tint;
    case 28:
      return paint_setters::press_background;
    default:
      // Of the classes that paint_class_value sends to colour_class, only 32 ends up here.
      return paint_setters::side_colour;
  }
}

ComputedValue colour_class(const Plan& plan, PaintProperty pc, const Value& value) {
  auto text = text_of(value);
  if (!text) return unresolved();
  // The keywords are tested before the colour grammar and only for the classes that have them; for
  // class 0, "unset" goes on to be parsed as a colour.
  if ((pc.code == 4 || pc.code == 21 || pc.code == 23) && is_keyword(*text, "unset"))
    return computed_of_kind(Kind::Unset);
  if (pc.code == 21 && is_keyword(*text, "auto"))
    return setter_value(paint_setters::accent_automatic, 0, pc.code, pc.sub, {});
  if (pc.code == 4 && is_keyword(*text, "currentcolor"))
    return setter_value(paint_setters::tint_current_colour, 1, pc.code, pc.sub, {});
  auto pair = colour_pair_of(plan, *text);
  if (!pair) return unresolved();
  // The 64-bit pair travels as two words, low half first. The background row of
  // application_precomputed_table uses the same layout.
  return setter_value(
      colour_setter(pc.code), 2, pc.code, pc.sub,
      {static_cast<std::uint32_t>(*pair), static_cast<std::uint32_t>(*pair >> 32), 0, 0});
}

// Splits on runs of white space and yields no empty tokens, so an empty or blank text gives an
// empty list. The tokens are views into the given text.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
  };
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !space(text[i])) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

ComputedValue shadow_class(const Value& value) {
  auto text = text_of(value);
  if (!text) return unresolved();
  if (is_keyword(*text, "none")) return computed_of_kind(Kind::None);
  std::vector<Shadow> shadows;
  std::size_t start = 0;
  // The bound is <= so that a trailing comma still yields one last, empty piece, which has no
  // tokens and refuses the list. After a normal last piece, start becomes size + 1 and the loop
  // ends.
  while (start <= text->size()) {
    std::size_t comma = text->find(',', start);
    if (comma == std::string_view::npos) comma = text->size();
    const auto tokens = split_white_space(text->substr(start, comma - start));
    // Each shadow is exactly x, y, blur and colour. The text is cut at every comma, so a colour
    // that itself contains commas does not stay in one piece and the list is refused.
    if (tokens.size() != 4 || shadows.size() == kMaxShadows) return unresolved();
    const auto x = parse_length_suffix(tokens[0]);
    const auto y = parse_length_suffix(tokens[1]);
    const auto blur = parse_length_suffix(tokens[2]);
    const auto colour = parse_colour(tokens[3]);
    // Offsets may be negative, a blur may not. One bad shadow refuses the whole list.
    if (!x || !y || !blur || *blur < 0 || !colour) return unresolved();
    shadows.push_back(Shadow{0, colour_pair(*colour, *colour), *x, *y, *blur});
    start = comma + 1;
  }
  ComputedValue out = computed_of_kind(Kind::ApplyList);
  // The count has to be read before the vector is moved into the shared pointer on the next line;
  // afterwards it would no longer be reliable.
  out.words = {shadows.size(), 0};
  out.shared = std::make_shared<const std::vector<Shadow>>(std::move(shadows));
  // This function pointer also tells computed_values_equal that the shared data is a vector of
  // Shadow, so the two must be set together.
  out.apply = paint_setters::apply_shadows;
  return out;
}

std::optional<std::int32_t> signed_integer_text(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Covers both the empty text and a sign with no digits after it.
  if (i == text.size()) return std::nullopt;
  std::int64_t n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    n = n * 10 + (text[i] - '0');
    // Stopping here keeps n far from overflowing, however many digits follow. 2^31 itself is let
    // through because "-2147483648" is valid; for "2147483648" the range test after the sign is
    // applied refuses it.
    if (n > std::int64_t{1} << 31) return std::nullopt;
  }
  if (negative) n = -n;
  if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(n);
}

ComputedValue z_index_class(PaintProperty pc, const Value& value) {
  std::optional<std::int32_t> z;
  if (value.is_number()) {
    // A Number must be whole and fit 32 bits. NaN fails the trunc comparison and the infinities
    // fail the range, so the cast below is defined.
    const double d = value.as_number();
    if (std::trunc(d) == d && d >= std::numeric_limits<std::int32_t>::min() &&
        d <= std::numeric_limits<std::int32_t>::max())
      z = static_cast<std::int32_t>(d);
  } else if (auto text = text_of(value)) {
    // All four numbers stay zero for "auto", while an explicit index sets the first to 1. That
    // tells "auto" {0, 0, 0, 0} apart from index 0, {1, 0, 0, 0}.
    if (is_keyword(*text, "auto")) return setter_value(paint_setters::z_index, 6, pc.code, 0, {});
    z = signed_integer_text(*text);
  }
  if (!z) return unresolved();
  return setter_value(paint_setters::z_index, 6, pc.code, 0,
                      {1, static_cast<std::uint32_t>(*z), 0, 0});
}

ComputedValue unit_number_class(PaintProperty pc, const Value& value) {
  auto number = number_of(value);
  if (!number) return unresolved();
  float f = static_cast<float>(*number);
  // Infinity and NaN are refused before the clamp, which would otherwise turn infinity into 1.
  // Finite values are pulled into range: 1.7 becomes 1 and -0.2 becomes 0.
  if (!std::isfinite(f)) return unresolved();
  f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
  PaintSetter setter = pc.code == 8    ? paint_setters::opacity
                       : pc.code == 25 ? paint_setters::press_opacity
                                       : paint_setters::press_opacity_target;
  return setter_value(setter, 7, pc.code, 0, {float_bits(f), 0, 0, 0});
}

// A Number counts as a pair with one length, and a text may carry one or two. "none" gives Unset
// for all three classes, before any length is parsed.
ComputedValue translate_class(PaintProperty pc, const Value& value) {
  std::optional<LengthPair> pair;
  if (value.is_number()) {
    const float f = static_cast<float>(value.as_number());
    if (std::isfinite(f)) pair = LengthPair{1, {0, f}, {}};
  } else if (auto text = text_of(value)) {
    if (is_keyword(*text, "none")) return computed_of_kind(Kind::Unset);
    pair = parse_length_pair(*text);
  }
  if (!pair) return unresolved();
  if (pc.code == 15)
    return setter_value(paint_setters::translate_z, 9, pc.code, 0,
                        {float_bits(pair->first.value), 0, 0, 0});
  // A missing second length counts as 0, so a lone Number 5 moves by 5 and 0.
  const float second = pair->count == 2 ? pair->second.value : 0.0f;
  return setter_value(pc.code == 13 ? paint_setters::translate : paint_setters::translate_percent,
                      2, pc.code, 0, {float_bits(pair->first.value), float_bits(second), 0, 0});
}

// The position in these tables is the number handed to the setter, so reordering them changes the
// result: "soft" gives 1, and "true" in the second table gives 1.
constexpr std::array<std::string_view, 3> kScrollEdgeEffects = {"automatic", "soft", "hard"};
constexpr std::array<std::string_view, 2> kScrollEdgeHidden = {"false", "true"};

ComputedValue scroll_edge_class(PaintProperty pc, const Value& value) {
  // Only texts are accepted, so a boolean value is Unresolved even though the second table spells
  // out "false" and "true".
  auto text = text_of(value);
  if (!text) return unresolved();
  const std::span<const std::string_view> table =
      pc.code == 24 ? std::span<const std::string_view>(kScrollEdgeEffects)
                    : std::span<const std::string_view>(kScrollEdgeHidden);
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (is_keyword(*text, table[i]))
      return setter_value(
          pc.code == 24 ? paint_setters::scroll_edge_effect : paint_setters::scroll_edge_hidden, 5,
          pc.code, 0, {static_cast<std::uint32_t>(i), 0, 0, 0});
  }
  return unresolved();
}

ComputedValue corner_class(PaintProperty pc, const Value& value) {
  // The suffix decides the setter: "1.5rem" keeps 1.5 and goes to the rem setter with sub-kind 11,
  // while a plain 12 goes to corner_radius with sub-kind 9.
  if (auto text = text_of(value); text && ends_with_ignoring_case(*text, "rem")) {
    auto rem = decimal_of(text->substr(0, text->size() - 3));
    // signbit also refuses "-0rem", which a test for less than zero would let through.
    if (!rem || std::signbit(*rem) || !std::isfinite(*rem * kRemLimit)) return unresolved();
    return setter_value(paint_setters::corner_radius_rem, 11, pc.code, pc.sub,
                        {float_bits(static_cast<float>(*rem)), 0, 0, 0});
  }
  auto radius = finite_float(value);
  if (!radius) return unresolved();
  return setter_value(paint_setters::corner_radius, 9, pc.code, pc.sub,
                      {float_bits(*radius), 0, 0, 0});
}

ComputedValue shape_class(PaintProperty pc, const Value& value) {
  std::optional<float> number;
  // The px suffix is optional, so "12px", "12" and the Number 12 give the same result.
  if (auto text = text_of(value); text && ends_with_ignoring_case(*text, "px")) {
    if (auto d = decimal_of(text->substr(0, text->size() - 2))) number = static_cast<float>(*d);
    if (number && !std::isfinite(*number)) number.reset();
  } else {
    number = finite_float(value);
  }
  if (!number) return unresolved();
  return setter_value(paint_setters::shape_number, 9, pc.code, pc.sub,
                      {float_bits(*number), 0, 0, 0});
}

ComputedValue scale_class(PaintProperty pc, const Value& value) {
  // Any finite factor is kept as it is; unlike the opacities, nothing is clamped to 0..1.
  auto number = finite_float(value);
  if (!number) return unresolved();
  return setter_value(pc.code == 16 ? paint_setters::scale : paint_setters::press_scale, 9, pc.code,
                      0, {float_bits(*number), 0, 0, 0});
}

// Stage 2; none when the class has no rules of its own.
std::optional<ComputedValue> paint_class_value(const Plan& plan, PaintProperty pc,
                                               const Value& value) {
  // None and Unresolved mean different things here. A listed class answers for good, even with
  // Unresolved; only the default's none lets compute_styles go on to the general grammar.
  switch (pc.code) {
    case 0:
    case 4:
    case 21:
    case 23:
    case 28:
    case 32:
      return colour_class(plan, pc, value);
    case 5:
      return shadow_class(value);
    case 7:
      return z_index_class(pc, value);
    case 8:
    case 25:
    case 26:
      return unit_number_class(pc, value);
    case 13:
    case 14:
    case 15:
      return translate_class(pc, value);
    case 16:
    case 27:
      return scale_class(pc, value);
    case 24:
    case 31:
      return scroll_edge_class(pc, value);
    case 33:
      return corner_class(pc, value);
    case 34:
      return shape_class(pc, value);
    default:
      return std::nullopt;
  }
}

// Literals are matched exactly. Numbers compare by their bits, so 0.0 and -0.0 differ, and texts
// are neither trimmed nor case-folded. The first matching entry of the key wins, and values of
// other kinds find nothing.
std::optional<ComputedValue> precomputed_value(const PrecomputedTable& table,
                                               const BindingView& binding, const Value& value) {
  auto rows = table.find(binding.key);
  if (rows == table.end()) return std::nullopt;
  for (const PrecomputedEntry& entry : rows->second) {
    if (value.is_number()) {
      const auto* bits = std::get_if<std::uint64_t>(&entry.literal);
      if (bits != nullptr && *bits == std::bit_cast<std::uint64_t>(value.as_number()))
        return entry.value;
    } else if (value.is_text()) {
      const auto* text = std::get_if<std::string>(&entry.literal);
      if (text != nullptr && *text == value.as_text()) return entry.value;
    }
  }
  return std::nullopt;
}

// The value grammar of a "style." or "prop." name: the style key whose
// rules parse it, or the theme-reference grammar.
std::optional<std::uint16_t> value_grammar(const BindingView& binding) {
  if (!binding.style) return std::nullopt;
  auto name = style_property_name(binding.key);
  if (!name) return std::nullopt;
  if (*name == "font_family") return kThemeReferenceGrammar;
  // Searches the style keys in order for the one tied to this registry id; the first match is
  // taken, and a property without one has no grammar.
  for (StyleKey key = 1; key <= kStyleKeyLast; ++key) {
    auto info = style_key_info(key);
    if (info && info->registry_id && *info->registry_id == binding.key) return key;
  }
  return std::nullopt;
}

// A Number is an index into the theme table and must be whole and below its size. A text is
// compared with the exact theme names first, and only then given to the theme value parser.
ComputedValue theme_reference(const Plan& plan, const Value& value) {
  const auto saturated = [](std::size_t i) {
    // Clamping before the narrowing cast matters: index 65536 would otherwise wrap to 0 and name
    // the first theme.
    return plain_value(keyword_value(static_cast<std::uint16_t>(i < 65535 ? i : 65535)));
  };
  const std::size_t themes = plan.theme.size();
  if (value.is_number()) {
    const double d = value.as_number();
    if (d >= 0 && std::trunc(d) == d && d < static_cast<double>(themes))
      return saturated(static_cast<std::size_t>(d));
    return unresolved();
  }
  auto text = text_of(value);
  if (!text) return unresolved();
  for (std::size_t i = 0; i < themes; ++i) {
    if (plan_string(plan, plan.theme[i].name) == *text) return saturated(i);
  }
  const ThemeStackMatch match = parse_theme_value(plan, *text);
  if (match.found) return saturated(match.index);
  return unresolved();
}

bool allows_negative_percent(std::string_view name) {
  return name.starts_with("margin") || name == "top" || name == "right" || name == "bottom" ||
         name == "left" || name.starts_with("inset");
}

// The last stage of compute_styles. Percentages of properties in the literal set are handled here
// directly; other input is wrapped as a number, flag or text literal and parsed by the property's
// grammar.
ComputedValue general_value(const Plan& plan, const BindingView& binding, const Value& value) {
  auto grammar = value_grammar(binding);
  if (!grammar) return unresolved();
  if (*grammar == kThemeReferenceGrammar) return theme_reference(plan, value);
  if (auto text = text_of(value);
      text && text->ends_with('%') && style_property_in_literal_set(binding.key)) {
    std::string_view number = text->substr(0, text->size() - 1);
    // The minus is taken off and put back after parsing, so that its meaning can depend on the
    // property.
    const bool negative = number.starts_with('-');
    if (negative) number.remove_prefix(1);
    auto hundredths = parse_percentage(number);
    // With one minus removed, a second sign means input like "--5%" or "-+5%", which is refused.
    if (!hundredths || (negative && (number.starts_with('-') || number.starts_with('+'))))
      return unresolved();
    // "-0%" counts as plain zero, so it is accepted even where negative percentages are not.
    if (negative && *hundredths != 0) {
      if (!allows_negative_percent(style_property_name(binding.key).value_or("")))
        return unresolved();
      return plain_value(percent_value(-*hundredths));
    }
    return plain_value(percent_value(*hundredths));
  }
  StyleLiteral literal;
  if (value.is_number()) {
    literal = StyleLiteral::of_number(value.as_number());
  } else if (value.is_bool()) {
    literal = StyleLiteral::of_flag(value.as_bool() ? 1 : 0);
  } else if (auto text = text_of(value)) {
    literal = StyleLiteral::of_text(*text);
  } else {
    return unresolved();
  }
  const StyleValue parsed = parse_style_keyword(*grammar, literal);
  if (!parsed.present()) return unresolved();
  return plain_value(parsed);
}

}  // namespace

// A nonzero row kind means a style binding. The precomputed flag starts false, so a caller that
// wants the table stage of compute_styles has to set it.
BindingView binding_view(const BindingRow& row) {
  return {row.key, row.kind != 0, false};
}

ComputedValue computed_of_kind(ComputedValue::Kind kind) {
  ComputedValue out;
  out.kind = kind;
  return out;
}

ComputedValue plain_value(StyleValue value) {
  ComputedValue out = computed_of_kind(Kind::Plain);
  out.style = value;
  return out;
}

// The arguments come in a different order than the fields of SetterValue: extra is last here but
// third there, so take care when changing either.
ComputedValue setter_value(PaintSetter setter, std::uint8_t sub_kind, std::uint8_t paint_class,
                           std::uint8_t index, std::array<std::uint32_t, 4> numbers,
                           std::uint8_t extra) {
  ComputedValue out = computed_of_kind(Kind::Setter);
  out.setter = SetterValue{setter, sub_kind, extra, numbers, paint_class, index};
  return out;
}

bool computed_values_equal(const ComputedValue& a, const ComputedValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::Plain:
      return a.style == b.style;
    case Kind::SharedList:
      // Shared data is compared by pointer here, so two lists with equal contents but separate
      // allocations are unequal.
      return a.words == b.words && a.shared == b.shared;
    case Kind::ApplyList: {
      if (a.apply != b.apply || a.words != b.words) return false;
      // Shadow lists are the exception: shadow_class allocates a new vector on each call, so
      // comparing pointers would make the same text unequal to itself. Other apply functions fall
      // back to the pointer, since the type behind it is not known here.
      if (a.apply != paint_setters::apply_shadows) return a.shared == b.shared;
      const auto& x = *static_cast<const std::vector<Shadow>*>(a.shared.get());
      const auto& y = *static_cast<const std::vector<Shadow>*>(b.shared.get());
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i].flags != y[i].flags || x[i].colour != y[i].colour ||
            x[i].offset_x != y[i].offset_x || x[i].offset_y != y[i].offset_y ||
            x[i].blur != y[i].blur)
          return false;
      }
      return true;
    }
    case Kind::SharedReference:
      return a.shared == b.shared;
    case Kind::ClearAnimations:
      return a.flag == b.flag;
    case Kind::Operand:
      return a.operand == b.operand;
    case Kind::Setter: {
      // What the sub-kind uses is what reaches the operand.
      auto x = paint_value_of(a);
      auto y = paint_value_of(b);
      if (x && y) return *x == *y;
      // Without a paint value on both sides, the raw setters are compared field for field.
      return a.setter == b.setter;
    }
    case Kind::Flagged:
      return a.argument == b.argument;
    case Kind::Buffer:
      return a.buffer == b.buffer;
    // The remaining kinds, such as Unset and None, are equal as soon as the kinds match.
    default:
      return true;
  }
}

const PrecomputedTable& application_precomputed_table() {
  // Built on the first call and shared afterwards; C++ makes this initialisation run once even
  // with several threads.
  static const PrecomputedTable table = [] {
    PrecomputedTable t;
    // Keys must be made the way precomputed_value compares them, by the bits of the double.
    const auto number = [](double d) { return std::bit_cast<std::uint64_t>(d); };
    // The length is passed as 64 times the number, so 460 is given as 29440.
    t[0].push_back({number(460), plain_value(length_value(460 * 64))});
    t[64].push_back({number(15), plain_value(length_value(15 * 64))});
    t[47].push_back(
        {std::string("-telso-background"),
         setter_value(paint_setters::background, 2, 0, 0, {0xffffffff, 0x000000ff, 0, 0})});
    // The same result corner_class gives for a plain 12 with class 33 and sub 0, reached without
    // parsing.
    t[49].push_back({number(12), setter_value(paint_setters::corner_radius, 9, 33, 0,
                                              {std::bit_cast<std::uint32_t>(12.0f), 0, 0, 0})});
    return t;
  }();
  return table;
}

std::span<const ViewportLengthRow> application_viewport_lengths() {
  // Static storage is what allows a span to be returned. The order matters, because
  // resolve_viewport_length picks rows by position.
  static constexpr std::array<ViewportLengthRow, 3> kRows = {
      ViewportLengthRow{0, 96}, ViewportLengthRow{0, 95}, ViewportLengthRow{1, 90}};
  return kRows;
}

std::optional<float> resolve_viewport_length(std::uint32_t unit, ViewportExtent viewport,
                                             bool allow_negative,
                                             std::span<const ViewportLengthRow> rows) {
  // Units count from 1, so 0 and anything past the last row have no length. This test must come
  // before the subtraction below.
  if (unit < 1 || unit > rows.size()) return std::nullopt;
  const ViewportLengthRow& row = rows[unit - 1];
  // Height is the default, used for axis mode 1 and for any mode the switch does not name.
  float axis = viewport.height;
  switch (row.axis_mode) {
    case 0:
      axis = viewport.width;
      break;
    case 2:
      axis = std::fmin(viewport.width, viewport.height);
      break;
    case 3:
      axis = std::fmax(viewport.width, viewport.height);
      break;
    default:
      break;
  }
  // With the first application row, 96 percent of the width, a viewport 400 wide gives 96 * 400 /
  // 100 = 384.
  const float result = row.percent * axis / 100.0f;
  if (!std::isfinite(result)) return std::nullopt;
  // A negative length becomes 0 rather than none when negatives are not allowed.
  if (result < 0 && !allow_negative) return 0.0f;
  return result;
}

ComputedValue compute_styles(const Plan& plan, const BindingView& binding, const Value& value,
                             const PrecomputedTable& table) {
  // The table comes first, so an entry overrides what the paint class or the grammar would make of
  // the same literal.
  if (binding.style && binding.precomputed) {
    if (auto hit = precomputed_value(table, binding, value)) return *hit;
  }
  if (binding.style) {
    if (auto name = style_property_name(binding.key)) {
      const PaintProperty pc = match_style_property(*name);
      // Code 255 is treated as no paint class, and the property goes straight to the general
      // grammar.
      if (pc.code != 255) {
        if (auto painted = paint_class_value(plan, pc, value)) return *painted;
      }
    }
  }
  // Bindings that are not style bindings also arrive here; value_grammar finds no grammar for
  // them, so they end as Unresolved.
  return general_value(plan, binding, value);
}

}  // namespace telso
