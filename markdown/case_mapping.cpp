/*
 * Maps UTF-8 text to lower or upper case one character at a time and answers no value once the
 * output outgrows a byte budget. The two public functions share one loop and differ only in
 * direction.
 */
#include "markdown/case_mapping.h"

#include "support/ascii_case.h"
#include "support/unicode.h"

namespace telso {
namespace {

enum class Case { Lower, Upper };

void append_mapped(std::string& out, std::string_view text, support::Utf8Char c, Case to) {
  if (c.code_point < 0x80) {
    char b = static_cast<char>(c.code_point);
    if (to == Case::Lower) b = support::ascii_lower(b);
    if (to == Case::Upper && b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    out += b;
    return;
  }
  if (!c.valid) {
    // Bytes that form no character stay as they are.
    out.append(text.substr(c.offset, c.length));
    return;
  }
  // One character on its own, so no mapping depends on its neighbours.
  std::string_view one = text.substr(c.offset, c.length);
  out += to == Case::Lower ? support::to_lower(one) : support::to_upper(one);
}

std::optional<std::string> map_case(std::string_view text, size_t budget, Case to) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    support::Utf8Char c = support::decode_utf8_at(text, pos);
    append_mapped(out, text, c, to);
    // Measured on the output, since a mapped character can differ in byte length. Exactly budget
    // bytes still pass, and empty text gives an empty string even with a budget of 0.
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
