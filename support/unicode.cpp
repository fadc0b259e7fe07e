/*
 * Converts text between UTF-8 and UTF-16, and answers Unicode property questions through ICU.
 * Reading goes through decode_utf8_at, either directly or through the Utf8Chars range, which turns
 * ill-formed bytes into U+FFFD marked as not valid; UTF-8 output built one code point at a time
 * goes through append_utf8. Case mapping takes another path: the whole text is converted to an ICU
 * buffer, mapped there and converted back. The functions share no mutable state, and results that
 * are string views point into the caller's text.
 */
#include "support/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "support/check.h"

namespace support {

// U8_NEXT moves `i` past the sequence and leaves `c` negative when it is ill-formed, so `i`
// becomes the length in both cases. The bytes E2 82 at the end of a text give a window of 2 and
// come back as U+FFFD with length 2 and valid false. A correctly encoded U+FFFD has valid true, so
// test the flag, not the code point, to detect bad input.
Utf8Char decode_utf8_at(std::string_view text, std::size_t offset) {
  expect(offset < text.size(), "decode offset inside the text");
  // No UTF-8 sequence is longer than four bytes, so a small window keeps the
  // 32-bit indices of the ICU macros safe for any text length.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + offset);
  // Near the end the window shrinks to the bytes that remain, which stops the macro from reading
  // past the text.
  const auto window = static_cast<std::int32_t>(std::min<std::size_t>(4, text.size() - offset));
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(bytes, i, window, c);
  if (c < 0) return Utf8Char{kReplacementCharacter, offset, static_cast<std::size_t>(i), false};
  return Utf8Char{static_cast<char32_t>(c), offset, static_cast<std::size_t>(i), true};
}

bool is_valid_utf8(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    // ASCII eight bytes at a time.
    std::uint64_t w;
    // The mask picks the top bit of each of the eight bytes, which is clear in ASCII. The size
    // test must come first, since the copy reads eight bytes; memcpy allows any alignment.
    if (text.size() - offset >= 8 &&
        (std::memcpy(&w, text.data() + offset, 8), (w & 0x8080808080808080ull) == 0)) {
      offset += 8;
      continue;
    }
    // Reached when the next eight bytes are not all ASCII or fewer than eight remain. One
    // character is consumed, then the fast test is tried again: for a two-byte character followed
    // by eight letters, the offset goes 0, 2, 10.
    const auto byte = static_cast<unsigned char>(text[offset]);
    if (byte < 0x80) {
      ++offset;
      continue;
    }
    const Utf8Char c = decode_utf8_at(text, offset);
    if (!c.valid) return false;
    offset += c.length;
  }
  return true;
}

void append_utf8(std::string& out, char32_t code_point) {
  // The unsafe macro below does no range check. Replacing bad values here keeps the output
  // well-formed and bounds the length at the four bytes of `buffer`.
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    code_point = kReplacementCharacter;
  }
  char buffer[4];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buffer), length,
                   static_cast<UChar32>(code_point));
  out.append(buffer, static_cast<std::size_t>(length));
}

std::u16string to_utf16(std::string_view text) {
  std::u16string units;
  // An upper bound, so the loop does not reallocate: one to three bytes give one unit, four bytes
  // give two.
  units.reserve(text.size());
  for (const Utf8Char& c : Utf8Chars(text)) {
    if (c.code_point < 0x10000) {
      units.push_back(static_cast<char16_t>(c.code_point));
    } else {
      // Splits the 20 bits left after the subtraction into two halves of ten. For U+1F600, v is
      // 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
      const char32_t v = c.code_point - 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return units;
}

std::string from_utf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // A high surrogate counts as paired only if a low one follows directly; the bounds test guards
    // the look-ahead.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      append_utf8(out,
                  0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      // Skips the low surrogate just consumed, which would otherwise be read again as unpaired and
      // add a U+FFFD.
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      // Only this unit is replaced. After a lone high surrogate, the next unit is still handled on
      // its own turn.
      append_utf8(out, kReplacementCharacter);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::string encode_utf8(char32_t code_point) {
  std::string out;
  append_utf8(out, code_point);
  return out;
}

namespace {

// ICU counts in signed 32-bit integers. Accepting only a quarter of that range leaves headroom for
// results longer than the input.
std::int32_t icu_length(std::size_t size) {
  expect(size <= static_cast<std::size_t>(INT32_MAX / 4), "text short enough for ICU");
  return static_cast<std::int32_t>(size);
}

// Within this unnamed namespace the name hides the public to_utf16, so map_case gets the ICU
// vector. The first call only measures and reports an overflow, hence the status reset before the
// second call, which writes.
std::vector<UChar> to_utf16(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  std::int32_t substitutions = 0;
  const std::int32_t size = icu_length(text.size());
  u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), size, kReplacementCharacter,
                       &substitutions, &status);
  std::vector<UChar> out(static_cast<std::size_t>(length) + 1);
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<std::int32_t>(out.size()), &length, text.data(),
                       size, kReplacementCharacter, &substitutions, &status);
  expect(U_SUCCESS(status), "UTF-8 to UTF-16 conversion");
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// Measures, then writes, like the conversion above. The capacity passed is one more than the
// string's size because ICU's terminating zero lands on the string's own terminator.
std::string to_utf8(const std::vector<UChar>& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  const auto size = static_cast<std::int32_t>(text.size());
  u_strToUTF8(nullptr, 0, &length, text.data(), size, &status);
  std::string out(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()) + 1, &length, text.data(), size,
              &status);
  // A full buffer without room for the terminator is reported as a warning.
  expect(U_SUCCESS(status), "UTF-16 to UTF-8 conversion");
  return out;
}

using CaseMap = std::int32_t (*)(UChar*, std::int32_t, const UChar*, std::int32_t, const char*,
                                 UErrorCode*);

// Maps the text as a whole because a result can depend on neighbours: a capital sigma at the end
// of a word lower-cases to a different letter than one inside it. The measuring call is needed
// since lengths change: "ß" is one unit, upper-cases to two, and so gets a buffer of three with
// the terminator.
std::string map_case(std::string_view text, CaseMap map) {
  if (text.empty()) return {};
  const std::vector<UChar> source = to_utf16(text);
  const auto size = static_cast<std::int32_t>(source.size());
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale id is the root locale: no Turkish or Lithuanian rules.
  const std::int32_t length = map(nullptr, 0, source.data(), size, "", &status);
  std::vector<UChar> mapped(static_cast<std::size_t>(length) + 1);
  status = U_ZERO_ERROR;
  const std::int32_t written = map(mapped.data(), static_cast<std::int32_t>(mapped.size()),
                                   source.data(), size, "", &status);
  expect(U_SUCCESS(status), "case mapping");
  mapped.resize(static_cast<std::size_t>(written));
  return to_utf8(mapped);
}

}  // namespace

std::string to_lower(std::string_view text) {
  return map_case(text, u_strToLower);
}
std::string to_upper(std::string_view text) {
  return map_case(text, u_strToUpper);
}

// Translates ICU's constants by name, so the order of GeneralCategory is independent of ICU's
// numbering. Unassigned code points take the default and become Cn.
GeneralCategory general_category(char32_t code_point) {
  switch (u_charType(static_cast<UChar32>(code_point))) {
    case U_UPPERCASE_LETTER:
      return GeneralCategory::Lu;
    case U_LOWERCASE_LETTER:
      return GeneralCategory::Ll;
    case U_TITLECASE_LETTER:
      return GeneralCategory::Lt;
    case U_MODIFIER_LETTER:
      return GeneralCategory::Lm;
    case U_OTHER_LETTER:
      return GeneralCategory::Lo;
    case U_NON_SPACING_MARK:
      return GeneralCategory::Mn;
    case U_COMBINING_SPACING_MARK:
      return GeneralCategory::Mc;
    case U_ENCLOSING_MARK:
      return GeneralCategory::Me;
    case U_DECIMAL_DIGIT_NUMBER:
      return GeneralCategory::Nd;
    case U_LETTER_NUMBER:
      return GeneralCategory::Nl;
    case U_OTHER_NUMBER:
      return GeneralCategory::No;
    case U_CONNECTOR_PUNCTUATION:
      return GeneralCategory::Pc;
    case U_DASH_PUNCTUATION:
      return GeneralCategory::Pd;
    case U_START_PUNCTUATION:
      return GeneralCategory::Ps;
    case U_END_PUNCTUATION:
      return GeneralCategory::Pe;
    case U_INITIAL_PUNCTUATION:
      return GeneralCategory::Pi;
    case U_FINAL_PUNCTUATION:
      return GeneralCategory::Pf;
    case U_OTHER_PUNCTUATION:
      return GeneralCategory::Po;
    case U_MATH_SYMBOL:
      return GeneralCategory::Sm;
    case U_CURRENCY_SYMBOL:
      return GeneralCategory::Sc;
    case U_MODIFIER_SYMBOL:
      return GeneralCategory::Sk;
    case U_OTHER_SYMBOL:
      return GeneralCategory::So;
    case U_SPACE_SEPARATOR:
      return GeneralCategory::Zs;
    case U_LINE_SEPARATOR:
      return GeneralCategory::Zl;
    case U_PARAGRAPH_SEPARATOR:
      return GeneralCategory::Zp;
    case U_CONTROL_CHAR:
      return GeneralCategory::Cc;
    case U_FORMAT_CHAR:
      return GeneralCategory::Cf;
    case U_SURROGATE:
      return GeneralCategory::Cs;
    case U_PRIVATE_USE_CHAR:
      return GeneralCategory::Co;
    default:
      return GeneralCategory::Cn;
  }
}

bool is_white_space(char32_t code_point) {
  return u_isUWhiteSpace(static_cast<UChar32>(code_point));
}

bool is_alphabetic(char32_t code_point) {
  return u_isUAlphabetic(static_cast<UChar32>(code_point));
}

// Wider than decimal digits: the fraction U+00BD (No) and the Roman numeral U+2160 (Nl) count too.
// The latter is also alphabetic, so the two tests can both hold.
bool is_numeric(char32_t code_point) {
  const GeneralCategory category = general_category(code_point);
  return category == GeneralCategory::Nd || category == GeneralCategory::Nl ||
         category == GeneralCategory::No;
}

// One forward pass notes the start of the first character kept and the end of the last. For " a b
// " these are 1 and 4, giving "a b" with its inner space. `begin` equal to the text size means
// nothing was kept yet; if that still holds at the end, the result is an empty view at the end of
// the text. Ill-formed bytes count as content.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (Utf8Char c : Utf8Chars(text)) {
    if (c.valid && is_white_space(c.code_point)) continue;
    if (begin == text.size()) begin = c.offset;
    end = c.offset + c.length;
  }
  if (begin == text.size()) return text.substr(text.size());
  return text.substr(begin, end - begin);
}

std::string printable_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (Utf8Char c : Utf8Chars(text)) {
    // Tab and newline fall in this range too, so a multi-line text comes out as one line.
    // Ill-formed bytes need no test, as they already decode to U+FFFD.
    const bool control = c.code_point < 0x20 || (c.code_point >= 0x7F && c.code_point <= 0x9F);
    if (control) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, c.code_point);
    }
  }
  return out;
}

}  // namespace support
