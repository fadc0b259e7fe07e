// StyleLength: every geometric input of the layout tree (sizes, edges,
// insets, gaps, flex basis), resolved against a percentage basis into 1/64 pt.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

namespace telso {

enum class SizeKeyword : std::uint8_t {
  MinContent = 0,
  MaxContent = 1,
  FitContent = 2,
  Stretch = 3,
  Content = 4,
};

// The names refusal messages use for the keywords.
constexpr std::string_view size_keyword_text(SizeKeyword k) {
  switch (k) {
    case SizeKeyword::MinContent:
      return "min-content";
    case SizeKeyword::MaxContent:
      return "max-content";
    case SizeKeyword::FitContent:
      return "fit-content";
    case SizeKeyword::Stretch:
      return "stretch";
    case SizeKeyword::Content:
      return "content";
  }
  return {};
}

// 16 bytes, 4-byte aligned: a tag, the keyword byte, and three payload words
// (a float for points and fractions; mantissa low, mantissa high and exponent
// for decimals; the calc table index for calc lengths).
struct StyleLength {
  enum class Tag : std::uint8_t {
    Auto = 0,
    Points = 1,
    Fraction = 2,
    Decimal = 3,  // mantissa x 10^exponent of the basis; percentages use exponent -4
    Calc = 4,
    Keyword = 5,
  };
  Tag tag = Tag::Auto;
  SizeKeyword keyword = SizeKeyword::MinContent;
  std::uint8_t unused[2] = {0, 0};
  std::uint32_t words[3] = {0, 0, 0};

  static constexpr StyleLength points(float v) { return with_float(Tag::Points, v); }
  static constexpr StyleLength fraction(float v) { return with_float(Tag::Fraction, v); }
  static constexpr StyleLength decimal(std::int64_t mantissa, std::int32_t exponent) {
    const auto m = static_cast<std::uint64_t>(mantissa);
    return {Tag::Decimal,
            {},
            {0, 0},
            {static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(m >> 32),
             static_cast<std::uint32_t>(exponent)}};
  }
  static constexpr StyleLength calc(std::uint32_t index) {
    return {Tag::Calc, {}, {0, 0}, {index, 0, 0}};
  }
  static constexpr StyleLength of(SizeKeyword k) { return {Tag::Keyword, k, {0, 0}, {0, 0, 0}}; }

  constexpr float value() const { return std::bit_cast<float>(words[0]); }
  constexpr std::int64_t mantissa() const {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(words[1]) << 32) | words[0]);
  }
  constexpr std::int32_t exponent() const { return static_cast<std::int32_t>(words[2]); }
  constexpr std::uint32_t calc_index() const { return words[0]; }

 private:
  static constexpr StyleLength with_float(Tag t, float v) {
    return {t, {}, {0, 0}, {std::bit_cast<std::uint32_t>(v), 0, 0}};
  }
};
static_assert(sizeof(StyleLength) == 16 && alignof(StyleLength) == 4);

// Floats compare as numbers (NaN never equal, 0 equals -0); decimals bit for
// bit; calc lengths by index.
constexpr bool style_length_eq(const StyleLength& a, const StyleLength& b) {
  if (a.tag != b.tag) return false;
  switch (a.tag) {
    case StyleLength::Tag::Auto:
      return true;
    case StyleLength::Tag::Points:
    case StyleLength::Tag::Fraction:
      return a.value() == b.value();
    case StyleLength::Tag::Decimal:
      return a.words[0] == b.words[0] && a.words[1] == b.words[1] && a.words[2] == b.words[2];
    case StyleLength::Tag::Calc:
      return a.calc_index() == b.calc_index();
    case StyleLength::Tag::Keyword:
      return a.keyword == b.keyword;
  }
  return false;
}

}  // namespace telso
