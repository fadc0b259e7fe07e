// UTF-8 decoding and encoding, Unicode properties and full case mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace support {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// One decoded character: where it starts, how many bytes it spans, and
// whether those bytes were a well-formed UTF-8 sequence. An ill-formed
// sequence decodes to U+FFFD and spans its maximal ill-formed subpart (at
// least one byte), so decoding always moves forward.
struct Utf8Char {
  char32_t code_point;
  std::size_t offset;
  std::size_t length;
  bool valid;
};

// Decodes the character that starts at byte `offset` (< text.size()).
Utf8Char decode_utf8_at(std::string_view text, std::size_t offset);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Range over the characters of a text: `for (Utf8Char c : Utf8Chars(text))`.
class Utf8Chars {
 public:
  class Iterator {
   public:
    const Utf8Char& operator*() const { return current_; }
    Iterator& operator++() {
      offset_ += current_.length;
      decode();
      return *this;
    }
    bool operator==(const Iterator& other) const { return offset_ == other.offset_; }
    bool operator!=(const Iterator& other) const { return offset_ != other.offset_; }

   private:
    friend class Utf8Chars;
    Iterator(std::string_view text, std::size_t offset) : text_(text), offset_(offset) { decode(); }
    void decode() {
      if (offset_ < text_.size()) current_ = decode_utf8_at(text_, offset_);
    }
    std::string_view text_;
    std::size_t offset_;
    Utf8Char current_{};
  };

  explicit Utf8Chars(std::string_view text) : text_(text) {}
  Iterator begin() const { return Iterator(text_, 0); }
  Iterator end() const { return Iterator(text_, text_.size()); }

 private:
  std::string_view text_;
};

// UTF-16 surrogates, and the code point a high and a low one stand for.
constexpr bool is_high_surrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool is_low_surrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}
constexpr char32_t join_surrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Appends the UTF-8 form of `code_point`; a value that is not a Unicode
// scalar value (a surrogate or above U+10FFFF) is written as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);
std::string encode_utf8(char32_t code_point);

// UTF-16 code units of `text` (ill-formed bytes become U+FFFD), and back
// (an unpaired surrogate becomes U+FFFD).
std::u16string to_utf16(std::string_view text);
std::string from_utf16(std::u16string_view units);

// `text` with every control character (C0, DEL and C1) and every ill-formed
// byte written as U+FFFD: safe to print to a terminal, which such characters
// could otherwise steer.
std::string printable_text(std::string_view text);

// Full case mappings of the root locale, which may change the length
// ("ß" upper-cases to "SS"). Ill-formed input bytes become U+FFFD.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// The Unicode general categories, by their standard two-letter names.
// clang-format off
enum class GeneralCategory : std::uint8_t {
  Lu, Ll, Lt, Lm, Lo,
  Mn, Mc, Me,
  Nd, Nl, No,
  Pc, Pd, Ps, Pe, Pi, Pf, Po,
  Sm, Sc, Sk, So,
  Zs, Zl, Zp,
  Cc, Cf, Cs, Co, Cn,
};
// clang-format on

GeneralCategory general_category(char32_t code_point);
bool is_white_space(char32_t code_point);  // the White_Space property
bool is_alphabetic(char32_t code_point);   // the Alphabetic property
bool is_numeric(char32_t code_point);      // general category Nd, Nl or No

// `text` without the White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace support
