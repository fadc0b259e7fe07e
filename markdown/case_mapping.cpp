#include "markdown/case_mapping.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "markdown/unicode.h"

namespace telso {
namespace {

enum class Case { Lower, Upper };

// The root locale: the default mapping, with no language-specific rules.
constexpr const char* kRootLocale = "";

void append_mapped(std::string& out, std::string_view text, size_t pos, Utf8Char c, Case to) {
  if (c.code_point < 0x80) {
    char b = static_cast<char>(c.code_point);
    if (to == Case::Lower && b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (to == Case::Upper && b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    out += b;
    return;
  }
  if (c.code_point == 0xFFFD && c.length == 1) {
    // A byte that is no character stays as it is.
    out += text[pos];
    return;
  }
  UChar source[2];
  int32_t source_length = 0;
  UBool error = false;
  U16_APPEND(source, source_length, 2, static_cast<UChar32>(c.code_point), error);
  (void)error;  // a decoded code point always fits two units
  UChar mapped[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = to == Case::Lower
                       ? u_strToLower(mapped, 8, source, source_length, kRootLocale, &status)
                       : u_strToUpper(mapped, 8, source, source_length, kRootLocale, &status);
  if (U_FAILURE(status) || length > 8) {
    out.append(text.substr(pos, c.length));
    return;
  }
  for (int32_t i = 0; i < length;) {
    UChar32 cp;
    U16_NEXT(mapped, i, length, cp);
    char buffer[4];
    int32_t n = 0;
    UBool bad = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), n, 4, cp, bad);
    (void)bad;
    out.append(buffer, static_cast<size_t>(n));
  }
}

std::optional<std::string> map_case(std::string_view text, size_t budget, Case to) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    Utf8Char c = decode_utf8(text, pos);
    append_mapped(out, text, pos, c, to);
    if (out.size() > budget) return std::nullopt;
    pos += c.length;
  }
  return out;
}

}  // namespace

std::optional<std::string> to_lower_within(std::string_view text, size_t budget) {
  return map_case(text, budget, Case::Lower);
}

std::optional<std::string> to_upper_within(std::string_view text, size_t budget) {
  return map_case(text, budget, Case::Upper);
}

}  // namespace telso
