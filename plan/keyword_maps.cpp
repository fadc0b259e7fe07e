/*
 * Turns the texts and values a plan carries into small codes and yes-or-no answers. The mount-kind
 * functions read a node's bindings and pick a kind number; the name lookups scan constant tables
 * and stop at the first match. The value predicates test a Value's type before reading it as text
 * or number. Lengths are read two ways: is_grid_length uses the decimal literal reader, while
 * is_px_text and next_length_word go through parse_general_float. Nothing is kept between calls,
 * so progress lives in what callers pass in: a word cursor, an agreed keyword or a seen flag.
 */
#include "plan/keyword_maps.h"

#include <cmath>
#include <cstring>

#include "num/decimal.h"
#include "plan/element_kind.h"
#include "plan/literal.h"
#include "plan/node_readers.h"
#include "plan/opcode.h"
#include "support/unicode.h"

namespace telso {
namespace {

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
// Bytes outside A to Z come back unchanged, so UTF-8 sequences are compared byte for byte and no
// locale plays a part.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}
bool ends_with_ignoring_ascii_case(std::string_view s, std::string_view suffix) {
  // The size test must come first: with a shorter s the unsigned subtraction would wrap and substr
  // would throw.
  return s.size() >= suffix.size() &&
         equals_ignoring_ascii_case(s.substr(s.size() - suffix.size()), suffix);
}

// The next word separated by ASCII white space, skipping empty words.
std::optional<std::string_view> next_ascii_word(std::string_view text, size_t& position) {
  while (position < text.size() && is_ascii_space(text[position])) ++position;
  // position now sits at the end of the text, so further calls with it keep answering none.
  if (position >= text.size()) return std::nullopt;
  const size_t start = position;
  while (position < text.size() && !is_ascii_space(text[position])) ++position;
  return text.substr(start, position - start);
}

bool text_is(const Value& value, std::string_view expected) {
  return value.is_text() && value.as_text() == expected;
}

bool is_hex_colour(std::string_view text) {
  // Seven characters are '#' and six digits, nine are '#' and eight. "#12ab3f" passes and "#abc"
  // does not. Testing the size first also keeps text[0] from being read on an empty text.
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return false;
  for (char c : text.substr(1)) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

constexpr std::string_view kRoles[] = {
    "none",
    "presentation",
    "text",
    "heading",
    "button",
    "textbox",
    "list",
    "image",
    "img",
    "alert",
    "alertdialog",
    "application",
    "article",
    "banner",
    "blockquote",
    "caption",
    "cell",
    "checkbox",
    "code",
    "columnheader",
    "combobox",
    "comment",
    "complementary",
    "contentinfo",
    "definition",
    "deletion",
    "dialog",
    "directory",
    "document",
    "emphasis",
    "feed",
    "figure",
    "form",
    "generic",
    "graphics-document",
    "graphics-object",
    "graphics-symbol",
    "grid",
    "gridcell",
    "group",
    "insertion",
    "link",
    "listbox",
    "listitem",
    "log",
    "main",
    "mark",
    "marquee",
    "math",
    "menu",
    "menubar",
    "menuitem",
    "menuitemcheckbox",
    "menuitemradio",
    "meter",
    "navigation",
    "note",
    "option",
    "paragraph",
    "progressbar",
    "radio",
    "radiogroup",
    "region",
    "row",
    "rowgroup",
    "rowheader",
    "scrollbar",
    "search",
    "searchbox",
    "sectionfooter",
    "sectionheader",
    "separator",
    "slider",
    "spinbutton",
    "status",
    "strong",
    "subscript",
    "suggestion",
    "superscript",
    "switch",
    "tab",
    "table",
    "tablist",
    "tabpanel",
    "term",
    "time",
    "timer",
    "toolbar",
    "tooltip",
    "tree",
    "treegrid",
    "treeitem",
};
static_assert(std::size(kRoles) == 92);

// A code need not be unique to a name: "transition" and "layout_transition" both give 18, while
// three names share 34 and are told apart by sub.
struct PaintName {
  std::string_view name;
  uint8_t code;
  uint8_t sub;
};
constexpr PaintName kPaintNames[] = {
    {"background_color", 0, 0},
    {"object_fit", 1, 0},
    {"symbol_rendering", 2, 0},
    {"symbol_palette", 3, 0},
    {"tint_color", 4, 0},
    {"box_shadow", 5, 0},
    {"background_image", 6, 0},
    {"z_index", 7, 0},
    {"opacity", 8, 0},
    {"press_haptic", 9, 0},
    {"filter", 10, 0},
    {"fill", 11, 0},
    {"stroke", 12, 0},
    {"translate", 13, 0},
    {"translate_percent", 14, 0},
    {"translate_z", 15, 0},
    {"scale", 16, 0},
    {"rotate", 17, 0},
    {"transition", 18, 0},
    {"layout_transition", 18, 0},
    {"transform_origin", 19, 0},
    {"color_scheme", 20, 0},
    {"accent_color", 21, 0},
    {"caret_color", 22, 0},
    {"glass_tint", 23, 0},
    {"scroll_edge_effect", 24, 0},
    {"press_opacity", 25, 0},
    {"press_opacity_to", 26, 0},
    {"press_scale", 27, 0},
    {"press_background_color", 28, 0},
    {"animation", 29, 0},
    {"exit_animation", 30, 0},
    {"scroll_edge_effect_hidden", 31, 0},
    {"r", 34, 0},
    {"stroke_width", 34, 1},
    {"stroke_opacity", 34, 2},
};

// Style property ids of the style registry, with the builtins a style
// binding of that property may call.
struct AllowedCall {
  uint16_t property;
  uint8_t builtin;
};
enum : uint8_t {
  kLength = 2,
  kIsEmpty = 3,
  kToString = 4,
  kTop = 16,
  kIncludes = 22,
  kTrim = 23,
  kFirst = 24,
  kStartsWith = 34,
  kEndsWith = 35,
  kIndexOf = 40,
};
// The border entries name only the top side; the table below reaches the other three as +1 to +3,
// so widths cover 43 to 46 and colours 53 to 56.
enum : uint16_t {
  kDisplay = 31,
  kAnimation = 111,
  kExitAnimation = 142,
  kPressHaptic = 166,
  kTextColor = 75,
  kBackgroundColor = 47,
  kSymbolRendering = 162,
  kSymbolPalette = 163,
  kFontSize = 64,
  kFontWeight = 65,
  kBorderWidthTop = 43,
  kBorderColorTop = 53,
};
// Pairs are matched exactly, so a builtin listed for one property says nothing about another:
// kTrim is admitted for kDisplay but not for kTextColor.
constexpr AllowedCall kAllowedCalls[] = {
    {kDisplay, kIncludes},
    {kDisplay, kToString},
    {kDisplay, kIndexOf},
    {kDisplay, kStartsWith},
    {kDisplay, kEndsWith},
    {kDisplay, kTrim},
    {kDisplay, kIsEmpty},
    {kDisplay, kTop},
    {kDisplay, kFirst},
    {kDisplay, kLength},
    {kAnimation, kIncludes},
    {kExitAnimation, kIncludes},
    {kPressHaptic, kIsEmpty},
    {kPressHaptic, kIncludes},
    {kPressHaptic, kStartsWith},
    {kPressHaptic, kEndsWith},
    {kPressHaptic, kIndexOf},
    {kPressHaptic, kTrim},
    {kPressHaptic, kLength},
    {kTextColor, kFirst},
    {kTextColor, kIncludes},
    {kTextColor, kTop},
    {kBackgroundColor, kFirst},
    {kBackgroundColor, kIncludes},
    {kBackgroundColor, kStartsWith},
    {kSymbolRendering, kIncludes},
    {kSymbolPalette, kIncludes},
    {kFontSize, kTop},
    {kFontWeight, kFirst},
    {kBorderWidthTop, kFirst},
    {kBorderWidthTop + 1, kFirst},
    {kBorderWidthTop + 2, kFirst},
    {kBorderWidthTop + 3, kFirst},
    {kBorderColorTop, kFirst},
    {kBorderColorTop + 1, kFirst},
    {kBorderColorTop + 2, kFirst},
    {kBorderColorTop + 3, kFirst},
};
static_assert(std::size(kAllowedCalls) == 37);

// A property binding body whose instructions all decode and hold no None.
bool progress_body_is_plain(std::span<const uint8_t> body) {
  // Each decoded instruction supplies the offset of the next, so one that fails to decode ends the
  // walk with a refusal. An empty body never enters the loop and counts as plain.
  for (size_t pos = 0; pos < body.size();) {
    const DecodedInstruction d = decode_instruction(body, pos);
    if (!d.ok || d.instruction.op == Opcode::None) return false;
    pos = d.instruction.next;
  }
  return true;
}

}  // namespace

std::optional<MountKind> node_input_kind(const Plan& plan, const NodeRow& row) {
  if (!is_element(row.kind, ElementKind::Control)) return std::nullopt;
  // A missing type compares unequal to the text as well, so a control without one leaves here.
  if (find_binding_text(plan, row.bindings, prop_key::type) != "progress") return std::nullopt;
  bool bound = false;
  BindingCursor cursor = binding_range(plan, row.bindings);
  while (auto b = cursor.next_row()) {
    if (!is_property_binding(*b) || (b->key != prop_key::start && b->key != prop_key::value)) {
      continue;
    }
    // One start or value binding with a body that is not plain refuses the whole node, even if an
    // earlier one passed.
    if (!progress_body_is_plain(code_body(plan, b->expr))) return std::nullopt;
    bound = true;
  }
  return bound ? 9u : 8u;
}

// Three outcomes are possible for a control: a listed type gives its own kind, "button" and
// "progress" give none, and everything else, a missing type included, is decided by the
// accessibility role. A "radio" with the role "switch" is therefore still 27, because the role is
// read only after the type lookup fails.
std::optional<MountKind> node_input_type(const Plan& plan, const NodeRow& row) {
  if (!is_element(row.kind, ElementKind::Control)) return std::nullopt;
  const auto type = find_binding_text(plan, row.bindings, prop_key::type);
  if (type) {
    struct TypeKind {
      std::string_view type;
      MountKind kind;
    };
    static constexpr TypeKind kTypes[] = {{"file", 31},          {"date", 32},  {"time", 33},
                                          {"range", 30},         {"radio", 27}, {"select", 29},
                                          {"datetime-local", 34}};
    for (const TypeKind& t : kTypes) {
      if (*type == t.type) return t.kind;
    }
    if (*type == "button" || *type == "progress") return std::nullopt;
  }
  return find_binding_text(plan, row.bindings, prop_key::accessibilityRole) == "switch" ? 28u : 27u;
}

std::optional<MountKind> table_part_kind(const Plan& plan, const NodeRow& row) {
  if (!is_element(row.kind, ElementKind::View)) return std::nullopt;
  const auto tag = find_binding_text(plan, row.bindings, prop_key::semanticTag);
  if (!tag) return std::nullopt;
  struct TagKind {
    std::string_view tag;
    MountKind kind;
  };
  // "th" and "td" share kind 21, so the kind alone does not tell a header cell from a data cell.
  static constexpr TagKind kTags[] = {{"table", 15}, {"caption", 16}, {"thead", 17}, {"tbody", 18},
                                      {"tfoot", 19}, {"tr", 20},      {"th", 21},    {"td", 21}};
  for (const TagKind& t : kTags) {
    if (*tag == t.tag) return t.kind;
  }
  return std::nullopt;
}

// Whole names are looked up first, then the two border families, whose sub-index is the position
// of the side or corner in its array. "border_color_left" leaves "left" after 13 characters and
// gives {32, 3}; "border_radius_top_right" leaves "top_right" after 14 and gives {33, 1}. An
// unknown name gives the default code 255, so reordering either array changes the results.
PaintProperty match_style_property(std::string_view name) {
  for (const PaintName& p : kPaintNames) {
    if (p.name == name) return {p.code, p.sub};
  }
  static constexpr std::string_view kSides[] = {"top", "right", "bottom", "left"};
  static constexpr std::string_view kCorners[] = {"top_left", "top_right", "bottom_right",
                                                  "bottom_left"};
  if (name.starts_with("border_color_")) {
    const std::string_view rest = name.substr(13);
    for (uint8_t i = 0; i < 4; ++i) {
      if (rest == kSides[i]) return {32, i};
    }
  } else if (name.starts_with("border_radius_")) {
    const std::string_view rest = name.substr(14);
    for (uint8_t i = 0; i < 4; ++i) {
      if (rest == kCorners[i]) return {33, i};
    }
  }
  return {};
}

bool is_accessibility_role(std::string_view word) {
  for (std::string_view role : kRoles) {
    if (equals_ignoring_ascii_case(word, role)) return true;
  }
  return false;
}

bool value_matches_keyword_list(Capability capability, std::string_view text) {
  if (capability.kind() != CapabilityKind::Prop) return true;
  if (capability.prop_group() == kPropGroupNamed &&
      capability.prop_member() == kPropNavigationBar) {
    return text == "auto" || text == "none" || text == "transparent";
  }
  if (capability.prop_group() == kPropGroupRole) {
    // A blank text passes as if no role were given; without this line it would yield no words and
    // be refused.
    if (support::trim_white_space(text).empty()) return true;
    size_t position = 0;
    while (auto word = next_ascii_word(text, position)) {
      // One known word is enough: "foo button" is accepted although "foo" is not a role.
      if (is_accessibility_role(*word)) return true;
    }
    return false;
  }
  return true;
}

bool style_property_in_literal_set(uint16_t slot) {
  // The gaps are deliberate parts of the answer: 0, 6, 9 to 11, 18, 45, 46, 57, 72 to 74 and
  // everything above 86 are outside the set.
  return (slot >= 1 && slot <= 5) || slot == 7 || slot == 8 || (slot >= 12 && slot <= 17) ||
         (slot >= 19 && slot <= 44) || (slot >= 47 && slot <= 56) || (slot >= 58 && slot <= 71) ||
         (slot >= 75 && slot <= 86);
}

// Binding kind 0, an opcode other than Call and a builtin above 62 are refused before the table is
// searched. A new entry with a builtin over 62 would have no effect unless that bound moves too.
bool style_call_allowed(uint16_t property, uint8_t binding_kind, uint8_t opcode, uint8_t builtin) {
  if (binding_kind == 0 || opcode != static_cast<uint8_t>(Opcode::Call) || builtin > 62) {
    return false;
  }
  for (const AllowedCall& call : kAllowedCalls) {
    if (call.property == property && call.builtin == builtin) return true;
  }
  return false;
}

bool is_colour_literal(std::string_view text) {
  if (is_hex_colour(text)) return true;
  constexpr std::string_view kOpen = "light-dark(";
  if (!text.starts_with(kOpen) || !text.ends_with(")")) return false;
  // The opening part ends in '(' and the text in ')', so they cannot overlap and the length cannot
  // wrap. For "light-dark(#ffffff, #000000)", 28 - 11 - 1 leaves the 16 characters between the
  // parentheses.
  const std::string_view inner = text.substr(kOpen.size(), text.size() - kOpen.size() - 1);
  // Splitting at the first comma is enough: a second comma would land in the right half, where
  // is_hex_colour refuses it.
  const size_t comma = inner.find(',');
  if (comma == std::string_view::npos) return false;
  return is_hex_colour(support::trim_white_space(inner.substr(0, comma))) &&
         is_hex_colour(support::trim_white_space(inner.substr(comma + 1)));
}

std::optional<std::string_view> colour_literal_of(const Plan& plan, StringId id, bool refuse) {
  const std::string_view text = plan_string(plan, id);
  if (refuse || !is_colour_literal(text)) return std::nullopt;
  return text;
}

std::optional<double> parse_general_float(std::string_view text) {
  auto parsed = parse_f64(text);
  if (!parsed.ok()) return std::nullopt;
  return *parsed;
}

std::optional<float> parse_general_f32(std::string_view text) {
  // Decoding straight to the 32-bit format rounds once; going through a double first could round
  // twice and land on a neighbouring float.
  auto bits = parse_decimal_float(text, kFloat32Format);
  if (!bits.ok()) return std::nullopt;
  const uint32_t b = static_cast<uint32_t>(*bits);
  float f;
  // The parser answers a bit pattern, not a numeric value, so the bytes are copied; a cast would
  // convert the integer instead.
  std::memcpy(&f, &b, sizeof f);
  return f;
}

bool is_grid_length(const Value& value) {
  double n;
  if (value.is_number()) {
    n = value.as_number();
  } else if (value.is_text()) {
    const std::string_view text = value.as_text();
    if (!text.ends_with("px")) return false;
    const auto d = decimal_literal_f64(text.substr(0, text.size() - 2));
    if (!d) return false;
    n = *d;
  } else {
    return false;
  }
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // along with negative numbers.
  if (!(n >= 0) || !std::isfinite(n)) return false;
  const double units = n * 64;
  // Must precede the cast below, since converting a double outside the int32_t range is undefined
  // behaviour.
  if (units > 2147483647.0) return false;
  if (static_cast<double>(static_cast<int32_t>(units)) != units) return false;
  // A float has 24 significant bits, so this still refuses some whole counts: 16777217 is
  // 1073741888 units, within range, but becomes 16777216 as a float.
  return static_cast<double>(static_cast<float>(n)) == n;
}

// Looser than is_grid_length: any number passes whatever its value, and so does "-3px", because
// only the syntax before "px" is checked.
bool is_px_text(const Value& value) {
  if (value.is_number()) return true;
  if (!value.is_text()) return false;
  const std::string_view text = value.as_text();
  if (text.size() < 2 || !text.ends_with("px")) return false;
  return parse_general_float(text.substr(0, text.size() - 2)).has_value();
}

// Values that are not text pass, since they cannot hold a percent sign.
bool text_has_no_percent(const Value& value) {
  return !(value.is_text() && value.as_text().find('%') != std::string_view::npos);
}

bool is_none_text(const Value& value) {
  return text_is(value, "none");
}
bool is_not_flex_text(const Value& value) {
  return !text_is(value, "flex");
}
bool is_column_direction_text(const Value& value) {
  return text_is(value, "column") || text_is(value, "column-reverse");
}
// The flag is only ever raised, so one call per value over a list tells whether any of them
// matched; the caller has to start it at false.
void note_reverse_direction(bool& seen, const Value& value) {
  if (text_is(value, "row-reverse") || text_is(value, "column-reverse")) seen = true;
}
void note_text_match(bool& seen, std::string_view text, const Value& value) {
  if (text_is(value, text)) seen = true;
}

// True only if the value is exactly this text and no theme row bears that name; a theme row with
// the same name takes the text for itself.
bool text_is_not_theme_name(std::string_view text, const Plan& plan, const Value& value) {
  if (!text_is(value, text)) return false;
  for (const ThemeRow& row : plan.theme) {
    if (plan_string(plan, row.name) == text) return false;
  }
  return true;
}

// Call once per value with the same agreed, empty at the start. "none" passes without being
// stored, so "none", "row", " row " all agree and leave "row", after which "column" answers false.
// The keyword is stored as an owned string and so does not depend on the value it came from.
bool agree_on_keyword(std::optional<std::string>& agreed, const Value& value) {
  if (!value.is_text()) return false;
  const std::string_view text = support::trim_white_space(value.as_text());
  if (text == "none") return true;
  if (!agreed) {
    agreed.emplace(text);
    return true;
  }
  return *agreed == text;
}

std::optional<std::string_view> non_keyword_text(const Value& value) {
  if (!value.is_text()) return std::nullopt;
  const std::string_view text = value.as_text();
  const std::string_view trimmed = support::trim_white_space(text);
  if (trimmed.empty() || trimmed == "unset" || trimmed == "inherit" || trimmed == "initial") {
    return std::nullopt;
  }
  // The untrimmed text is returned; trimming serves only the keyword test.
  return text;
}

StyleValue parse_style_value_of(const StyleKeywordParser& parse, uint16_t slot, const Value& value,
                                const void* context) {
  StyleInput input;
  if (value.is_number()) {
    input.is_number = true;
    input.number = value.as_number();
  } else if (value.is_text()) {
    input.text = value.as_text();
  } else {
    return StyleValue{};
  }
  return parse(slot, input, context);
}

// The parser is asked first, and a hook's resolver only when the parser refuses. Without a hook
// the parser's answer is final.
bool style_value_accepted(const StyleKeywordParser& parse, uint32_t a, uint32_t b, uint16_t slot,
                          const Value& value, const StyleHook* hook) {
  if (!hook) return parse_style_value_of(parse, slot, value, nullptr).present();
  if (parse_style_value_of(parse, slot, value, hook->context).present()) return true;
  if (!hook->resolver) return false;
  const auto constant = hook->resolver(a, b, value);
  if (!constant || constant->kind == 255) return false;
  // Kind 0 depends on allow alone. Kind 1 needs allow only for an ordinary text: a number, a blank
  // text or one like "inherit" passes without it.
  if (constant->kind == 0) return hook->allow;
  if (constant->kind == 1) return !non_keyword_text(value) || hook->allow;
  return false;
}

// None means the words have run out, whereas a bad word gives Invalid and still moves the cursor
// on, so a caller can loop until none. "12PX" gives Px, "50%" Percent, and "-1px" or a bare "0"
// Invalid, as a unit is required even for zero.
std::optional<LengthWord> next_length_word(LengthWordCursor& cursor) {
  const auto word = next_ascii_word(cursor.text, cursor.position);
  if (!word) return std::nullopt;
  auto measured = [](std::string_view rest) {
    const auto n = parse_general_float(rest);
    // The float syntax also admits inf and nan, so both must be ruled out here for a word to count
    // as a length.
    return n && std::isfinite(*n) && *n >= 0;
  };
  if (ends_with_ignoring_ascii_case(*word, "px")) {
    return measured(word->substr(0, word->size() - 2)) ? LengthWord::Px : LengthWord::Invalid;
  }
  if (word->ends_with("%")) {
    return measured(word->substr(0, word->size() - 1)) ? LengthWord::Percent : LengthWord::Invalid;
  }
  return LengthWord::Invalid;
}

}  // namespace telso
