// Text runs: the styled pieces of a text block that the layout seam
// measures, the text transform applied to their text and the token text
// style they carry.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "engine/core/computed_style.h"

namespace telso {

// One run per text leaf, in document order.
struct TextRun {
  std::string text;  // after the text transform
  std::uint32_t line_height_set = 0;
  float line_height = 0;
  float font_size = 16.0f;
  std::uint32_t run_word = 0;
  float token_fraction = 0;
  std::uint32_t block_word = 0;  // 0 when it equals the block root's
  std::uint16_t weight = 400;
  std::uint8_t token_keyword = 0;
  std::uint8_t decoration_bits = 0;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

// The token-bound text values of a style (entries 0x8000 | 58..86).
struct TokenTextStyle {
  float fraction = 0;        // 58
  std::uint32_t value = 0;   // 59, a kind-20 value
  std::uint8_t keyword = 0;  // 60
  std::uint8_t keyword_61 = 0;
  std::uint8_t keyword_68 = 0;
  std::uint8_t keyword_69 = 0;  // the keyword + 1
  std::uint8_t keyword_70 = 0;
  std::uint8_t keyword_71 = 0;
  std::uint8_t bits_85_86 = 0;  // 85 in bits 0-1, 86 shifted left by 2
  friend bool operator==(const TokenTextStyle&, const TokenTextStyle&) = default;
};

// 1 lower case, 2 upper case, 3 capitalize (full Unicode mappings); any
// other transform answers the text itself.
std::variant<std::string_view, std::string> transform_text_case(std::string_view text,
                                                                std::uint32_t transform);

// Absent when every value is zero. `entries` are sorted by key.
std::optional<TokenTextStyle> token_text_style(std::span<const StyleEntry> entries);

// Which two style words a run carries: the run word is copied into every run,
// the block word is compared against the block root's.
struct RunWords {
  std::uint32_t run = 0;
  std::uint32_t block = 0;
};
RunWords run_words(const ComputedStyle& style);

// The run of one text leaf with `style`; `root_block_word` is the block
// root's block word.
TextRun make_text_run(const ComputedStyle& style, std::string_view text,
                      std::uint32_t root_block_word);

}  // namespace telso
