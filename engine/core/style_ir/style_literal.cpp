/*
 * Turns a literal (a number, a text or a flag) into the typed StyleValue of one style key, or into
 * the refused value when the key does not take it. parse_style_keyword is the dispatcher: it sends
 * groups of keys to the length, border and special rules first and leaves the rest to plain
 * numbers and keyword tables. The helpers share only constant tables, so each call stands alone.
 * Failure travels as an empty optional inside the number and colour parsers and becomes a refused
 * value at the level of a key.
 */
#include "engine/core/style_ir/style_literal.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "engine/core/style_declarations.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "num/decimal.h"
#include "support/ascii_case.h"
#include "support/hex_digit.h"
#include "support/unicode.h"

namespace telso {
namespace {

// The largest finite f32, held as a double so that ratios can be tested against it before they are
// narrowed.
constexpr double kFloat32Max = 3.4028234663852886e38;

bool in(StyleKey key, StyleKey low, StyleKey high) {
  return key >= low && key <= high;
}

// The set that separates tokens in the snap and aspect ratio texts. Vertical tab is not in it and
// counts as part of a token.
bool ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The decimal float syntax, with inf, infinity and nan read as well: the
// finiteness tests of the callers refuse those.
std::optional<double> decimal_f64(std::string_view text) {
  auto bits = parse_decimal_float(text, kFloat64Format);
  if (!bits) return std::nullopt;
  return std::bit_cast<double>(*bits);
}
// Reads straight into the 32-bit format instead of narrowing a double, which could round twice.
std::optional<float> decimal_f32(std::string_view text) {
  auto bits = parse_decimal_float(text, kFloat32Format);
  if (!bits) return std::nullopt;
  return std::bit_cast<float>(static_cast<std::uint32_t>(*bits));
}

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than the suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}
// The text must be at least `suffix` bytes long, which callers establish by testing the ending
// first. Otherwise the subtraction wraps and the whole text comes back.
std::string_view without(std::string_view text, std::size_t suffix) {
  return text.substr(0, text.size() - suffix);
}

// The key whose admission of fractional points decides for `key`.
StyleKey admission_key(StyleKey key) {
  // Keys 76 to 79 take non-negative lengths and percentages like the paddings, so padding_top
  // decides for them. Keys 80 to 83 are signed like the margins and follow margin_top.
  if (in(key, 76, 79)) return 28;
  if (in(key, 80, 83)) return 49;
  return key;
}

// A number of points: a whole number of 1/64 pt is a length, anything else
// fractional points where the admission table takes them.
StyleValue style_points_value(StyleKey key, double x) {
  // Multiplying by 64 is exact in binary short of overflow, so the whole-number test below is
  // reliable. 12.5 gives 800 and becomes a length, while 0.1 gives 6.4 and can only be fractional
  // points.
  const double v = x * 64.0;
  // Keeps the cast to int32 defined, which limits lengths to just under 33554432 points either
  // way. Infinity and NaN, which the decimal parser lets through, stop here.
  if (!std::isfinite(v) || std::fabs(v) > 2147483647.0) return refused_value();
  if (v == std::trunc(v)) return length_value(static_cast<std::int32_t>(v));
  const StyleValue points = float_value(StyleKind::Points, static_cast<float>(x));
  return compare_literal_kind(admission_key(key), points) ? points : refused_value();
}

StyleValue non_negative_points(StyleKey key, double x) {
  // Written as a negated comparison so that NaN is refused too. Negative zero passes and ends up
  // as length 0.
  if (!(x >= 0)) return refused_value();
  return style_points_value(key, x);
}

// "<n>rem": finite, and not negative unless the key is signed.
StyleValue rem_value(std::string_view number, bool signed_key) {
  const auto f = decimal_f32(number);
  if (!f || !std::isfinite(*f)) return refused_value();
  if (!signed_key && *f < 0) return refused_value();
  // Replaces negative zero by positive zero, so that "-0rem" and "0rem" give the same bits.
  return float_value(StyleKind::Rem, *f == 0 ? 0.0f : *f);
}

// Steps c, d and e of a length text: percent (when admitted), rem and px.
StyleValue length_text(StyleKey key, std::string_view text, bool percent, bool signed_key) {
  // A percentage is tried only for keys that admit it; for the others a text ending in % matches
  // no unit below and is refused. A number text without a unit, such as "12", is refused as well.
  if (percent && !text.empty() && text.back() == '%') {
    const auto p = parse_percentage(without(text, 1));
    return p ? percent_value(*p) : refused_value();
  }
  if (ends_with(text, "rem")) return rem_value(without(text, 3), signed_key);
  if (ends_with(text, "px")) {
    const auto x = decimal_f64(without(text, 2));
    if (!x) return refused_value();
    // The unit is dropped here: "10px" goes through the same points conversion as the number 10.
    return signed_key ? style_points_value(key, *x) : non_negative_points(key, *x);
  }
  return refused_value();
}

// Lists the keys of non_negative_length that accept "auto". The signed keys accept it without this
// test.
bool auto_key(StyleKey key) {
  return key == 1 || key == 2 || in(key, 32, 35) || key == 48;
}
// Has to stay within the keys sent to non_negative_length, the only place that asks.
bool content_key(StyleKey key) {
  return key == 1 || key == 2 || key == 48;
}
bool signed_length_key(StyleKey key) {
  return in(key, 19, 22) || in(key, 49, 52) || in(key, 80, 83);
}
bool percent_length_key(StyleKey key) {
  // Key 9 sets all four paddings, so it takes the same literals as the single paddings 28 to 31.
  return key == 1 || key == 2 || key == 48 || in(key, 32, 35) || key == 9 || in(key, 28, 31) ||
         in(key, 76, 79);
}
bool plain_length_key(StyleKey key) {
  return key == 10 || key == 11 || key == 24 || key == 25;
}

StyleValue signed_length(StyleKey key, const StyleLiteral& literal) {
  switch (literal.kind) {
    case StyleLiteral::Kind::Number:
      return style_points_value(key, literal.number);
    case StyleLiteral::Kind::Text:
      // Compared byte for byte and untrimmed, so "Auto" or " auto" falls through to the unit tests
      // and is refused.
      if (literal.text == "auto") return style_value(StyleKind::Auto);
      return length_text(key, literal.text, true, true);
    default:
      return refused_value();
  }
}

StyleValue non_negative_length(StyleKey key, const StyleLiteral& literal, bool percent) {
  switch (literal.kind) {
    case StyleLiteral::Kind::Number:
      return non_negative_points(key, literal.number);
    case StyleLiteral::Kind::Text: {
      const std::string_view text = literal.text;
      if (auto_key(key) && text == "auto") return style_value(StyleKind::Auto);
      if (content_key(key)) {
        static constexpr std::string_view kContent[] = {"min-content", "max-content",
                                                        "fit-content"};
        // Only the three sizing keywords ignore case and outer white space. The trimmed view is
        // not used for lengths, so " 10px " still ends in a space and is refused.
        const std::string_view trimmed = support::trim_white_space(text);
        for (std::uint16_t i = 0; i < 3; ++i) {
          // The position in kContent is the stored keyword: 0 for min-content, 1 for max-content,
          // 2 for fit-content.
          if (support::equal_ignoring_ascii_case(trimmed, kContent[i])) return keyword_value(i);
        }
      }
      return length_text(key, text, percent, false);
    }
    default:
      return refused_value();
  }
}

StyleValue border_width(const StyleLiteral& literal) {
  // Widths stay f32 numbers and skip the 1/64 point conversion of lengths. Finiteness is tested on
  // the narrowed value, because a double can be finite and still be too large for f32.
  auto width = [](double x) {
    const float f = static_cast<float>(x);
    if (!(x >= 0) || !std::isfinite(f)) return refused_value();
    return float_value(StyleKind::Number, f);
  };
  switch (literal.kind) {
    case StyleLiteral::Kind::Number:
      return width(literal.number);
    case StyleLiteral::Kind::Text: {
      const std::string_view text = literal.text;
      // Has to be matched as a whole text, since it carries no unit and would be refused below.
      if (text == "-telso-hairline") return style_value(StyleKind::Hairline);
      if (ends_with(text, "rem")) return rem_value(without(text, 3), true);
      if (ends_with(text, "px")) {
        const auto x = decimal_f64(without(text, 2));
        return x ? width(*x) : refused_value();
      }
      return refused_value();
    }
    default:
      return refused_value();
  }
}

template <std::size_t N>
std::optional<std::size_t> keyword_index(const std::array<std::string_view, N>& table,
                                         std::string_view text) {
  return find_keyword_index(std::span<const std::string_view>(table), text);
}

// The position in the table, plus the offset, is the stored keyword. Reordering a table or
// inserting an entry therefore changes the values of existing styles; new keywords belong at the
// end.
StyleValue table_keyword(std::span<const std::string_view> table, std::string_view text,
                         std::uint16_t offset = 0) {
  const auto i = find_keyword_index(table, text);
  return i ? keyword_value(static_cast<std::uint16_t>(*i + offset)) : refused_value();
}

constexpr std::array<std::string_view, 6> kBorderStyles = {"none",  "hidden", "solid",
                                                           "inset", "dotted", "dashed"};
constexpr std::array<std::string_view, 2> kBoxSizing = {"content-box", "border-box"};
constexpr std::array<std::string_view, 4> kPosition = {"static", "relative", "absolute", "sticky"};
constexpr std::array<std::string_view, 6> kTextAlign = {"left",    "center", "right",
                                                        "justify", "start",  "end"};
constexpr std::array<std::string_view, 3> kAutoOrNone = {"", "auto", "none"};
constexpr std::array<std::string_view, 2> kDirection = {"ltr", "rtl"};
constexpr std::array<std::string_view, 4> kDisplay = {"block", "flex", "none", "grid"};
constexpr std::array<std::string_view, 4> kFlow = {"row", "column", "row-reverse",
                                                   "column-reverse"};
constexpr std::array<std::string_view, 8> kAlignItems = {
    "start", "center", "end", "stretch", "normal", "flex-start", "flex-end", "baseline"};
// Runs parallel to kAlignItems and must keep its length and order. "stretch" and "normal" share
// the value 3, so later names sit one below their index: "flex-end" has index 6 and gives 5.
constexpr std::array<std::uint8_t, 8> kAlignItemsValue = {0, 1, 2, 3, 3, 4, 5, 6};
constexpr std::array<std::string_view, 3> kFlexWrap = {"nowrap", "wrap", "wrap-reverse"};
constexpr std::array<std::string_view, 10> kContentAlign = {
    "normal",   "start",         "end",          "center",       "flex-start",
    "flex-end", "space-between", "space-around", "space-evenly", "stretch"};
// Shared by keys 44 and 84. Key 84 refuses index 0, so "auto" has to stay first.
constexpr std::array<std::string_view, 9> kSelfAlign = {
    "auto", "normal", "start", "end", "center", "flex-start", "flex-end", "stretch", "baseline"};
constexpr std::array<std::string_view, 5> kOverflow = {"visible", "hidden", "scroll", "auto",
                                                       "clip"};
constexpr std::array<std::string_view, 8> kFontFamily = {
    "system-ui", "ui-sans-serif", "sans-serif", "ui-serif",
    "serif",     "ui-monospace",  "monospace",  "ui-rounded"};
constexpr std::array<std::string_view, 5> kWhiteSpace = {"normal", "pre-wrap", "nowrap", "pre-line",
                                                         "pre"};
constexpr std::array<std::string_view, 2> kTextOverflow = {"clip", "ellipsis"};
// The last two entries are the same pair in either order, and keyword_text folds both into 3. The
// result also reads as bits: underline 1, line-through 2, both 3.
constexpr std::array<std::string_view, 5> kDecoration = {
    "none", "underline", "line-through", "underline line-through", "line-through underline"};
constexpr std::array<std::string_view, 3> kOverflowWrap = {"normal", "break-word", "anywhere"};
constexpr std::array<std::string_view, 3> kHyphens = {"none", "manual", "auto"};
constexpr std::array<std::string_view, 2> kTextWrap = {"auto", "balance"};
constexpr std::array<std::string_view, 4> kTextTransform = {"none", "uppercase", "lowercase",
                                                            "capitalize"};
constexpr std::array<std::string_view, 4> kTextBoxTrim = {"none", "trim-start", "trim-end",
                                                          "trim-both"};
constexpr std::array<std::string_view, 7> kTextBoxEdge = {
    "auto", "text", "cap", "ex", "text-alphabetic", "cap-alphabetic", "ex-alphabetic"};
constexpr std::array<std::string_view, 2> kFieldSizing = {"fixed", "content"};
constexpr std::array<std::string_view, 3> kScrollbarWidth = {"auto", "thin", "none"};
constexpr std::array<std::string_view, 4> kSnapAlign = {"none", "start", "end", "center"};

// Like table_keyword, but the result has a kind of its own per property and one byte of value, so
// a table may not exceed 256 entries.
StyleValue small_keyword(StyleKind kind, std::span<const std::string_view> table,
                         std::string_view text) {
  const auto i = find_keyword_index(table, text);
  return i ? small_value(kind, static_cast<std::uint8_t>(*i)) : refused_value();
}

// Up to `N` tokens split at ASCII white space; none when there are more, or
// when the text starts with white space.
template <std::size_t N>
std::optional<std::array<std::string_view, N>> split_tokens(std::string_view text,
                                                            std::size_t& count) {
  std::array<std::string_view, N> tokens{};
  count = 0;
  if (!text.empty() && ascii_space(text.front())) return std::nullopt;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && ascii_space(text[i])) ++i;
    // Reached when the text ends in white space, which is allowed, unlike white space at the
    // start.
    if (i == text.size()) break;
    std::size_t end = i;
    while (end < text.size() && !ascii_space(text[end])) ++end;
    // Tested before the store, so a token too many refuses the whole text instead of writing past
    // the array.
    if (count == N) return std::nullopt;
    tokens[count++] = text.substr(i, end - i);
    i = end;
  }
  // The tokens are views into the caller's text. An empty text also arrives here, with count 0, so
  // callers have to test the count.
  return tokens;
}

std::optional<std::uint16_t> case_insensitive_index(std::span<const std::string_view> table,
                                                    std::string_view token) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (support::equal_ignoring_ascii_case(token, table[i])) return static_cast<std::uint16_t>(i);
  }
  return std::nullopt;
}

// Stores 0 for "none", 1 to 3 for the axes x, y and both with "mandatory", and 4 to 6 for the same
// axes with "proximity".
StyleValue scroll_snap_type(std::string_view text) {
  std::size_t count = 0;
  const auto tokens = split_tokens<2>(text, count);
  if (!tokens || count == 0) return refused_value();
  const std::string_view first = (*tokens)[0];
  if (support::equal_ignoring_ascii_case(first, "none")) {
    // "none" has no strictness, so a second token after it is refused.
    return count == 1 ? keyword_value(0) : refused_value();
  }
  static constexpr std::string_view kAxes[] = {"x", "y", "both"};
  const auto axis = case_insensitive_index(kAxes, first);
  if (!axis) return refused_value();
  const std::uint16_t a = static_cast<std::uint16_t>(*axis + 1);
  // A lone axis means proximity: "y" has a = 2 and gives 5, the same as "y proximity", while "y
  // mandatory" gives 2.
  if (count == 1 || support::equal_ignoring_ascii_case((*tokens)[1], "proximity")) {
    return keyword_value(static_cast<std::uint16_t>(a + 3));
  }
  if (support::equal_ignoring_ascii_case((*tokens)[1], "mandatory")) return keyword_value(a);
  return refused_value();
}

StyleValue scroll_snap_align(std::string_view text) {
  std::size_t count = 0;
  const auto tokens = split_tokens<2>(text, count);
  if (!tokens || count == 0) return refused_value();
  const auto first = case_insensitive_index(kSnapAlign, (*tokens)[0]);
  if (!first) return refused_value();
  if (count == 1) return keyword_value(*first);
  const auto second = case_insensitive_index(kSnapAlign, (*tokens)[1]);
  if (!second) return refused_value();
  // Equal pairs collapse to the single value, so "start start" and "start" compare equal. The
  // numbering below relies on this and has no place for them.
  if (*first == *second) return keyword_value(*first);
  // Pairs of different values follow the four singles, by first then second.
  const std::uint16_t rest = *second < *first ? *second : static_cast<std::uint16_t>(*second - 1);
  // Each first value has three possible partners, numbered with the first itself left out. "start
  // end" has indexes 1 and 2, so rest is 1 and the result 4 + 3 + 1 = 8; "end start" gives 4 + 6 +
  // 1 = 11. The twelve pairs fill 4 to 15.
  return keyword_value(static_cast<std::uint16_t>(4 + *first * 3 + rest));
}

// Tries a token name, then em, then rem and px; percentages are not admitted. The resolver may be
// null, in which case a text with a leading '-' is refused.
StyleValue font_size(const StyleLiteral& literal, const TokenResolver* resolver) {
  if (literal.kind == StyleLiteral::Kind::Number) return non_negative_points(4, literal.number);
  if (literal.kind != StyleLiteral::Kind::Text) return refused_value();
  const std::string_view text = literal.text;
  const std::string_view lead = support::trim_white_space(text);
  // Only leading white space is skipped; trimming both ends leaves the first byte alike.
  if (!lead.empty() && lead.front() == '-') {
    if (!resolver) return refused_value();
    // The resolver gets the whole untrimmed text. Negative sizes such as "-3px" also come this way
    // and are looked up as a name, never read as a length.
    const auto id = resolver->resolve_token(text);
    if (!id) return refused_value();
    StyleValue v = style_value(StyleKind::TextStyle);
    v.payload = *id;
    return v;
  }
  // "rem" ends in "em" too, so it must be excluded here to reach length_text. An em size is kept
  // as a bare factor: "1.5em" gives the number 1.5.
  if (ends_with(text, "em") && !ends_with(text, "rem")) {
    const auto f = decimal_f32(without(text, 2));
    if (!f || !std::isfinite(*f) || *f < 0) return refused_value();
    return float_value(StyleKind::Number, *f == 0 ? 0.0f : *f);
  }
  return length_text(4, text, false, false);
}

StyleValue font_weight(const StyleLiteral& literal) {
  if (literal.kind == StyleLiteral::Kind::Number) {
    const double x = literal.number;
    // The range test is negated so that NaN fails it, and it comes before the cast, so the value
    // always fits 16 bits.
    if (!(x >= 1 && x <= 1000) || x != std::trunc(x)) return refused_value();
    return keyword_value(static_cast<std::uint16_t>(x));
  }
  if (literal.kind != StyleLiteral::Kind::Text) return refused_value();
  std::string_view text = literal.text;
  if (text == "bold") return keyword_value(700);
  if (text == "normal") return keyword_value(400);
  if (text == "-telso-heading-title-weight") return style_value(StyleKind::HeadingWeight);
  // One leading plus sign is allowed; a second one, or any minus sign, fails the digit test.
  // Leading zeros are harmless, so "+0700" gives 700.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return refused_value();
  std::uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return refused_value();
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
    // Stopping at each digit keeps n small enough that the next multiplication by ten cannot
    // overflow, however long the text is.
    if (n > 0xFFFF) return refused_value();
  }
  if (n < 1 || n > 1000) return refused_value();
  return keyword_value(static_cast<std::uint16_t>(n));
}

StyleValue plain_number(StyleKey key, const StyleLiteral& literal) {
  if (literal.kind != StyleLiteral::Kind::Number) return refused_value();
  const double x = literal.number;
  switch (key) {
    case 13:
    case 47:
      // Zero lies outside the range tested next and needs its own branch, which also turns
      // negative zero into positive zero.
      if (x == 0) return float_value(StyleKind::Number, 0.0f);
      // Any other factor has to lie between 2^-20 and 2^20, that is up to 1048576. NaN fails the
      // test as well.
      if (!(x >= 0x1p-20 && x <= 0x1p20)) return refused_value();
      return float_value(StyleKind::Number, static_cast<float>(x));
    case 59:
      // Whole numbers only, checked before the cast to an unsigned word: 3 is stored as the
      // integer 3, while 2.5 and -1 are refused.
      if (!(x >= 0 && x <= 2147483647.0) || x != std::trunc(x)) return refused_value();
      return word_value(StyleKind::Integer, static_cast<std::uint32_t>(x));
    case 67: {
      if (!(x >= 0) || !std::isfinite(x)) return refused_value();
      // A single number stands for the ratio x to 1.
      const auto [w, h] = style_number_ratio(x);
      return float_pair_value(StyleKind::Ratio, w, h);
    }
    default:
      // Keys that take only keywords end here when they are given a number, because the dispatcher
      // sends every remaining number to this function.
      return refused_value();
  }
}

StyleValue opacity(const StyleLiteral& literal) {
  double x = 0;
  if (literal.kind == StyleLiteral::Kind::Number) {
    x = literal.number;
  } else if (literal.kind == StyleLiteral::Kind::Text) {
    const auto f = decimal_f32(literal.text);
    if (!f) return refused_value();
    x = *f;
  } else {
    return refused_value();
  }
  // One range test serves both kinds of literal and also catches the NaN and infinity that a text
  // can produce. Values outside 0 to 1 are refused, not clamped.
  if (!(x >= 0 && x <= 1)) return refused_value();
  return float_value(StyleKind::Number, static_cast<float>(x));
}

StyleValue colour(std::string_view text) {
  if (const auto c = parse_colour(text)) return word_value(StyleKind::Rgba, *c);
  // The prefix is 11 bytes long, so a longer text ending in ')' has at least 12 and the size
  // computed below cannot wrap.
  if (text.size() > 11 && text.starts_with("light-dark(") && text.back() == ')') {
    const std::string_view inside = text.substr(11, text.size() - 12);
    // Splits at the first comma. A second comma stays in the dark part, which parse_colour then
    // refuses.
    const std::size_t comma = inside.find(',');
    if (comma == std::string_view::npos) return refused_value();
    const auto light = parse_colour(support::trim_white_space(inside.substr(0, comma)));
    const auto dark = parse_colour(support::trim_white_space(inside.substr(comma + 1)));
    if (!light || !dark) return refused_value();
    // Both colours must parse, and the light one always goes first.
    return word_value(StyleKind::LightDark, *light, *dark);
  }
  return refused_value();
}

// Keys whose texts are keyword tables, compared byte for byte.
StyleValue keyword_text(StyleKey key, std::string_view text) {
  switch (key) {
    case 5:
      return small_keyword(StyleKind::DirectionKeyword, kDirection, text);
    case 6:
      return small_keyword(StyleKind::DisplayKeyword, kDisplay, text);
    case 7:
      return small_keyword(StyleKind::FlowKeyword, kFlow, text);
    case 8: {
      const auto i = keyword_index(kAlignItems, text);
      return i ? small_value(StyleKind::AlignKeyword, kAlignItemsValue[*i]) : refused_value();
    }
    case 23:
      return table_keyword(kFlexWrap, text);
    case 26:
    case 27:
      return table_keyword(kContentAlign, text);
    case 44:
      return table_keyword(kSelfAlign, text);
    case 84: {
      const auto i = keyword_index(kSelfAlign, text);
      // Index 0 is "auto", which this key does not take, so its values start at 1 for "normal".
      return i && *i != 0 ? keyword_value(static_cast<std::uint16_t>(*i)) : refused_value();
    }
    case 45:
    case 46:
      return table_keyword(kOverflow, text);
    case 56:
      // The one table whose text is trimmed first; the case still has to match.
      return table_keyword(kFontFamily, support::trim_white_space(text));
    case 60:
      return table_keyword(kWhiteSpace, text);
    case 61:
      return table_keyword(kTextOverflow, text);
    case 62: {
      const auto i = keyword_index(kDecoration, text);
      if (!i) return refused_value();
      return keyword_value(static_cast<std::uint16_t>(*i < 3 ? *i : 3));
    }
    case 68:
      return table_keyword(kOverflowWrap, text);
    case 69:
      return table_keyword(kHyphens, text);
    case 70:
      return table_keyword(kTextWrap, text);
    case 71:
      return table_keyword(kTextTransform, text);
    case 85:
      return table_keyword(kTextBoxTrim, text);
    case 86:
      return table_keyword(kTextBoxEdge, text);
    case 87:
      return table_keyword(kFieldSizing, text);
    case 75:
      return table_keyword(kScrollbarWidth, text);
    case 65:
      return scroll_snap_type(text);
    case 66:
      return scroll_snap_align(text);
    case 67:
      return parse_aspect_ratio(text);
    case 3:
      return colour(text);
    default:
      return refused_value();
  }
}

// Keys 4, 12, 14, 15, 16, 17, 18 and 59, each with a rule of its own.
std::optional<StyleValue> special_key(StyleKey key, const StyleLiteral& literal,
                                      const TokenResolver* resolver) {
  // An empty optional means the key has no rule here and the dispatcher goes on, while a refused
  // value means the rule exists and the literal failed it. Mixing up the two would send a bad
  // literal on to the general rules.
  const bool text = literal.kind == StyleLiteral::Kind::Text;
  switch (key) {
    case 4:
      return font_size(literal, resolver);
    case 12:
      return text ? table_keyword(kBoxSizing, literal.text) : refused_value();
    case 14:
      return text ? table_keyword(kPosition, literal.text) : refused_value();
    case 15:
      // The offset of 1 makes "left" 1 and "end" 6, leaving 0 unused.
      return text ? table_keyword(kTextAlign, literal.text, 1) : refused_value();
    case 16:
      return font_weight(literal);
    case 17: {
      if (!text) return refused_value();
      const auto i = keyword_index(kAutoOrNone, literal.text);
      // Index 0 is refused, which leaves "auto" as 1 and "none" as 2.
      return i && *i != 0 ? keyword_value(static_cast<std::uint16_t>(*i)) : refused_value();
    }
    case 18:
      return literal.kind == StyleLiteral::Kind::Flag ? keyword_value(literal.flag)
                                                      : refused_value();
    case 59:
      return plain_number(59, literal);
    default:
      return std::nullopt;
  }
}

// Keys with no literal form. They are refused whatever the literal, so they must be caught before
// any general rule sees them. Having a registry id does not matter: grid_column has one and is
// listed.
bool never_parsed(StyleKey key) {
  return key == 0 || key == 54 || key == 55 || key == 57 || key == 58 || key == 63 ||
         in(key, 72, 74) || key > kStyleKeyLast;
}

}  // namespace

std::optional<std::size_t> find_keyword_index(std::span<const std::string_view> table,
                                              std::string_view text) {
  // An exact, case-sensitive search in which the first match wins, so a duplicate later in a table
  // would never be found.
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i] == text) return i;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> parse_colour(std::string_view text) {
  // Gives the word 0, so all four channels are zero, alpha included.
  if (support::equal_ignoring_ascii_case(text, "transparent")) return 0u;
  if (text.empty() || text.front() != '#') return std::nullopt;
  const std::string_view digits = text.substr(1);
  // The short forms with 3 or 4 digits are refused. Eight digits fill the 32-bit word exactly, so
  // the shifts below lose nothing.
  if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    const int d = support::hex_digit_value(c);
    if (d < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(d);
  }
  // Alpha sits in the lowest byte, and six digits get a full one: "#336699" becomes 0x336699FF.
  return digits.size() == 6 ? value << 8 | 0xFF : value;
}

// Returns hundredths of a percent, computed in integers so that no rounding occurs. "12.5" has m =
// 125 and one fraction digit, so p = 0 + 2 + 0 - 1 = 1 and the result is 1250. The caller has
// already removed the % sign.
std::optional<std::int32_t> parse_percentage(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The significant digits, with trailing zeros counted apart.
  std::int64_t m = 0;
  // Set once the digits exceed 32 bits; m then stops growing, so its 64-bit arithmetic cannot
  // overflow.
  bool big = false;
  bool any_digit = false;
  // Zeros wait here until a non-zero digit follows. Trailing zeros thus never enter m and only
  // shift the scale: "50" is m = 5 with one zero, giving p = 3 and 5000.
  std::int64_t pending_zeros = 0;
  std::int64_t fraction_digits = 0;
  auto take_digit = [&](char c) {
    any_digit = true;
    if (c == '0') {
      ++pending_zeros;
      return;
    }
    for (; pending_zeros > 0 && !big; --pending_zeros) {
      m *= 10;
      big = m > std::numeric_limits<std::int32_t>::max();
    }
    pending_zeros = 0;
    if (!big) {
      m = m * 10 + (c - '0');
      big = m > std::numeric_limits<std::int32_t>::max();
    }
  };
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') take_digit(text[i++]);
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      take_digit(text[i++]);
      // Zeros count as fraction digits too, which the pending zeros balance: "12.340" has p = 2 +
      // 1 - 3 = 0 and gives 1234.
      ++fraction_digits;
    }
  }
  // A sign or a point alone is refused, while ".5" and "5." both pass.
  if (!any_digit) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    bool exponent_digit = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      exponent_digit = true;
      // Stops growing after about a million, so a very long exponent cannot overflow. The
      // remaining digits are still consumed and checked.
      if (exponent < 1'000'000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (!exponent_digit) return std::nullopt;
    if (exponent_negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;
  // Has to precede the sign test, so that "-0" is accepted as 0 while other negative percentages
  // are refused.
  if (m == 0 && !big) return 0;  // every digit zero, whatever the sign and scale
  if (negative || big) return std::nullopt;
  const std::int64_t p = exponent + 2 + pending_zeros - fraction_digits;
  // A negative p means more precision than hundredths: "12.345" gives -1 and is refused, not
  // rounded.
  if (p < 0 || p > 9) return std::nullopt;  // 10^10 does not fit 32 bits
  std::int64_t value = m;
  for (std::int64_t k = 0; k < p; ++k) {
    value *= 10;
    // Checked after each step, so value is within 32 bits before every multiplication and the
    // product fits 64.
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

namespace {

// Stores (w, h) so that a decimal ratio keeps its decimal value.
std::pair<float, float> normalised_ratio(double w, double h) {
  const double largest = std::max(w, h);
  auto exact = [](double x) { return static_cast<double>(static_cast<float>(x)) == x; };
  // Numbers that f32 holds exactly need no scaling, so 16 and 9 stay as they are. The second test
  // gives up early when even a factor of ten would leave the f32 range.
  if ((exact(w) && exact(h)) || 10 * largest > kFloat32Max) {
    return {static_cast<float>(w), static_cast<float>(h)};
  }
  auto whole = [](float f) { return f == std::trunc(f) || f >= 16777215.5f; };
  // Scales both sides by the same power of ten until both are whole, which leaves the ratio
  // unchanged. For 0.1 to 1 the first step gives 1 and 10, and the pair (1, 10) is stored.
  double scale = 1;
  for (int k = 1; k < 400; ++k) {
    scale *= 10;
    if (scale * largest > kFloat32Max) break;
    const float big_w = static_cast<float>(w * scale);
    const float big_h = static_cast<float>(h * scale);
    // Dividing back must return both original doubles exactly; otherwise narrowing has lost
    // something and the next power is tried.
    if (whole(big_w) && whole(big_h) && static_cast<double>(big_w) / scale == w &&
        static_cast<double>(big_h) / scale == h) {
      return {big_w, big_h};
    }
  }
  // No power of ten worked, so the nearest f32 values are used and the ratio may be slightly off.
  return {static_cast<float>(w), static_cast<float>(h)};
}

}  // namespace

// Expects a finite x that is not negative, which plain_number checks before calling.
std::pair<float, float> style_number_ratio(double x) {
  return normalised_ratio(x, 1.0);
}

StyleValue parse_aspect_ratio(std::string_view text) {
  std::array<std::string_view, 6> pieces{};
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (ascii_space(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    // A slash is a piece by itself even without spaces, so "16/9" and "16 / 9" both give three
    // pieces.
    if (text[i] == '/') {
      end = i + 1;
    } else {
      while (end < text.size() && !ascii_space(text[end]) && text[end] != '/') ++end;
    }
    // Bounds the writes into the array. The longest accepted form, such as "auto 16 / 9", needs
    // four pieces.
    if (count == pieces.size()) return refused_value();
    pieces[count++] = text.substr(i, end - i);
    i = end;
  }
  bool have_auto = false;
  bool have_ratio = false;
  double w = 0;
  double h = 1;
  auto ratio_number = [](std::string_view piece) -> std::optional<double> {
    const auto x = decimal_f64(piece);
    // Finiteness is tested after narrowing, since the pair is stored as f32. Zero is accepted on
    // either side.
    if (!x || !std::isfinite(static_cast<float>(*x)) || !(*x >= 0)) return std::nullopt;
    return *x;
  };
  for (std::size_t k = 0; k < count; ++k) {
    if (support::equal_ignoring_ascii_case(pieces[k], "auto")) {
      // "auto" may stand before or after the ratio, but only once.
      if (have_auto) return refused_value();
      have_auto = true;
      continue;
    }
    if (have_ratio || k >= 4) return refused_value();
    const auto numerator = ratio_number(pieces[k]);
    if (!numerator) return refused_value();
    have_ratio = true;
    w = *numerator;
    // Without a slash h keeps its initial 1, so "2" means 2 to 1. A slash with nothing after it is
    // refused.
    if (k + 1 < count && pieces[k + 1] == "/") {
      if (k + 2 >= count) return refused_value();
      const auto denominator = ratio_number(pieces[k + 2]);
      if (!denominator) return refused_value();
      h = *denominator;
      // Steps over the slash and the denominator; the loop's own increment then moves to the next
      // piece.
      k += 2;
    }
  }
  // Covers "auto" alone, and refuses a text that is empty or holds only white space.
  if (!have_ratio) return have_auto ? style_value(StyleKind::Auto) : refused_value();
  const auto [rw, rh] = normalised_ratio(w, h);
  return float_pair_value(have_auto ? StyleKind::AutoRatio : StyleKind::Ratio, rw, rh);
}

// The order of the tests matters, as the later ones are more general and would refuse literals
// that the earlier rules accept. The resolver is used only for font sizes, so other keys ignore
// it.
StyleValue parse_style_keyword(StyleKey key, const StyleLiteral& literal,
                               const TokenResolver* resolver) {
  if (never_parsed(key)) return refused_value();
  if (in(key, 80, 83)) return signed_length(key, literal);
  if (in(key, 76, 79)) return non_negative_length(key, literal, true);
  if (in(key, 36, 39)) return border_width(literal);
  if (in(key, 40, 43)) {
    return literal.kind == StyleLiteral::Kind::Text ? table_keyword(kBorderStyles, literal.text)
                                                    : refused_value();
  }
  if (signed_length_key(key)) return signed_length(key, literal);
  // A result ends the search even when it is the refused value.
  if (const auto special = special_key(key, literal, resolver)) return *special;
  if (percent_length_key(key)) return non_negative_length(key, literal, true);
  if (plain_length_key(key)) return non_negative_length(key, literal, false);
  if (key == 53) {
    // Line height takes rem texts alone; numbers, px and percentages are refused.
    if (literal.kind != StyleLiteral::Kind::Text || !ends_with(literal.text, "rem")) {
      return refused_value();
    }
    return rem_value(without(literal.text, 3), false);
  }
  // Has to come before the number test, because plain_number has no case for key 64 and would
  // refuse its numbers.
  if (key == 64) return opacity(literal);
  if (literal.kind == StyleLiteral::Kind::Number) return plain_number(key, literal);
  // A flag literal that gets this far is refused, as key 18 alone accepts one.
  if (literal.kind != StyleLiteral::Kind::Text) return refused_value();
  return keyword_text(key, literal.text);
}

}  // namespace telso
