#include "support/ascii_case.h"

#include <algorithm>
#include <cstring>

namespace support {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::size_t find_in_ascii_lowered(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return std::string_view::npos;
  if (needle.empty()) return 0;
  // The places the needle may start are found with memchr, for its first
  // byte in both cases, each case's next place kept until it is passed.
  const char first = needle[0];
  // No byte of a lowered text is an upper-case letter.
  if (first >= 'A' && first <= 'Z') return std::string_view::npos;
  const char other = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
  const char* data = text.data();
  const std::size_t starts = text.size() - needle.size() + 1;
  const auto next = [&](char c, std::size_t from) -> std::size_t {
    if (from >= starts) return std::string_view::npos;
    const void* at = std::memchr(data + from, c, starts - from);
    return at == nullptr ? std::string_view::npos
                         : static_cast<std::size_t>(static_cast<const char*>(at) - data);
  };
  std::size_t lower_at = next(first, 0);
  std::size_t upper_at = other == first ? std::string_view::npos : next(other, 0);
  while (lower_at != std::string_view::npos || upper_at != std::string_view::npos) {
    const std::size_t i = std::min(lower_at, upper_at);
    std::size_t k = 1;
    while (k < needle.size() && ascii_lower(data[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
    if (i == lower_at) lower_at = next(first, i + 1);
    if (i == upper_at) upper_at = next(other, i + 1);
  }
  return std::string_view::npos;
}

}  // namespace support
