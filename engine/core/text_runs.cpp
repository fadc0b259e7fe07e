/*
 * Turns a computed style and the text of a leaf into a run ready for measuring. make_text_run
 * looks up single entries for the text transform and the decorations, takes size, line height and
 * weight from plain style fields, and has token_text_style gather the token-bound values. The
 * lookups use binary search, so a style's entries must be sorted by key. An entry whose value has
 * an unexpected kind counts as absent.
 */
#include "engine/core/text_runs.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "support/unicode.h"

namespace telso {
namespace {

constexpr std::uint16_t kTokenFirst = 0x8000 | 58;
constexpr std::uint16_t kTokenLast = 0x8000 | 86;
constexpr std::uint16_t kTextTransformEntry = 0x8047;
constexpr std::uint16_t kTokenDecorationEntry = 0x803E;
constexpr std::uint8_t kKeywordKind = 13;
constexpr std::uint8_t kFractionKind = 14;
constexpr std::uint8_t kTokenValueKind = 20;

const StyleEntry* find_entry(std::span<const StyleEntry> entries, std::uint16_t key) {
  const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const StyleEntry& e, std::uint16_t k) { return e.key < k; });
  return it != entries.end() && it->key == key ? &*it : nullptr;
}

// Keeps only the low byte of the payload. A missing entry and one of another kind give the same
// empty answer, so callers need no null check.
std::optional<std::uint8_t> keyword_of(const StyleEntry* entry) {
  if (!entry || entry->value.kind != kKeywordKind) return std::nullopt;
  return static_cast<std::uint8_t>(entry->value.payload);
}

// A character is upper-cased on its own when it starts the text or follows one that is neither
// letter nor number. The mapping may lengthen it, so the result is appended and not written in
// place. Letters later in a word keep their case: "heLLo" gives "HeLLo".
std::string capitalize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool word_start = true;
  for (const support::Utf8Char c : support::Utf8Chars(text)) {
    const std::string_view bytes = text.substr(c.offset, c.length);
    if (word_start) {
      out += support::to_upper(bytes);
    } else {
      out += bytes;
    }
    word_start = !(support::is_alphabetic(c.code_point) || support::is_numeric(c.code_point));
  }
  return out;
}

}  // namespace

// The default case returns a view of the caller's own bytes, so that result must not outlive them.
std::variant<std::string_view, std::string> transform_text_case(std::string_view text,
                                                                std::uint32_t transform) {
  switch (transform) {
    case 1:
      return support::to_lower(text);
    case 2:
      return support::to_upper(text);
    case 3:
      return capitalize(text);
    default:
      return text;
  }
}

std::optional<TokenTextStyle> token_text_style(std::span<const StyleEntry> entries) {
  TokenTextStyle t;
  auto it = std::lower_bound(entries.begin(), entries.end(), kTokenFirst,
                             [](const StyleEntry& e, std::uint16_t k) { return e.key < k; });
  for (; it != entries.end(); ++it) {
    if (it->key > kTokenLast) continue;
    const StyleValue& v = it->value;
    const auto kw = static_cast<std::uint8_t>(v.payload);
    switch (it->key & 0x7FFF) {
      case 58:
        if (v.kind == kFractionKind) t.fraction = std::bit_cast<float>(v.first);
        break;
      case 59:
        if (v.kind == kTokenValueKind) t.value = v.first;
        break;
      case 60:
        if (v.kind == kKeywordKind) t.keyword = kw;
        break;
      case 61:
        if (v.kind == kKeywordKind) t.keyword_61 = kw;
        break;
      case 68:
        if (v.kind == kKeywordKind) t.keyword_68 = kw;
        break;
      case 69:
        // Storing the keyword plus one keeps keyword 0 apart from a missing entry, which leaves 0.
        if (v.kind == kKeywordKind) t.keyword_69 = static_cast<std::uint8_t>(kw + 1);
        break;
      case 70:
        if (v.kind == kKeywordKind) t.keyword_70 = kw;
        break;
      case 71:
        if (v.kind == kKeywordKind) t.keyword_71 = kw;
        break;
      case 85:
        // Keys 85 and 86 share one byte: 3 under key 85 and 2 under key 86 give 3 | 8 = 11.
        if (v.kind == kKeywordKind) t.bits_85_86 |= static_cast<std::uint8_t>(kw & 3);
        break;
      case 86:
        if (v.kind == kKeywordKind) t.bits_85_86 |= static_cast<std::uint8_t>(kw << 2);
        break;
      default:
        break;
    }
  }
  if (t == TokenTextStyle{}) return std::nullopt;
  return t;
}

RunWords run_words(const ComputedStyle& style) {
  return {style.colour, style.second_colour};
}

TextRun make_text_run(const ComputedStyle& style, std::string_view text,
                      std::uint32_t root_block_word) {
  TextRun run;
  const std::span<const StyleEntry> entries(style.entries);
  const auto transform = keyword_of(find_entry(entries, kTextTransformEntry));
  if (transform && *transform != 0) {
    auto changed = transform_text_case(text, *transform);
    run.text = std::holds_alternative<std::string>(changed)
                   ? std::move(std::get<std::string>(changed))
                   : std::string(std::get<std::string_view>(changed));
  } else {
    run.text = std::string(text);
  }
  // A float size of +0 means the 1/64 pt size is the precise one.
  float size = std::bit_cast<std::uint32_t>(style.precise_font_size) == 0
                   ? static_cast<float>(style.font_size) / 64.0f
                   : style.precise_font_size;
  // Zero, negative, infinite and NaN sizes end as 16 points, and this has to happen before the
  // line height is multiplied by the size.
  if (!(std::isfinite(size) && size > 0.0f)) size = 16.0f;
  run.font_size = size;
  switch (style.line_height_kind) {
    case 0:  // "normal" as a computed style writes it
    case 4:
      run.line_height_set = 0;
      run.line_height = style.line_height;
      break;
    case 3:
      run.line_height_set = 1;
      run.line_height = style.line_height;
      break;
    case 2:
      run.line_height_set = 1;
      run.line_height = style.line_height * size;
      break;
    default:
      // Other kinds treat the line height as a factor, and a factor of 0 as not set.
      run.line_height_set = style.line_height != 0.0f ? 1 : 0;
      run.line_height = style.line_height * size;
      break;
  }
  const RunWords words = run_words(style);
  run.run_word = words.run;
  run.block_word = words.block == root_block_word ? 0 : words.block;
  // font_weight wins over font_weight_again, and 0 in either means unset.
  run.weight = style.font_weight != 0         ? style.font_weight
               : style.font_weight_again != 0 ? style.font_weight_again
                                              : 400;
  if (const auto token = token_text_style(entries)) {
    run.token_fraction = token->fraction;
    run.token_keyword = token->keyword;
  }
  // Lines from the style's own entry and from the token entry are combined, so either can add bits
  // and neither can remove the other's.
  run.decoration_bits =
      static_cast<std::uint8_t>(keyword_of(find_entry(entries, kEntryDecorationLines)).value_or(0) |
                                keyword_of(find_entry(entries, kTokenDecorationEntry)).value_or(0));
  return run;
}

}  // namespace telso
