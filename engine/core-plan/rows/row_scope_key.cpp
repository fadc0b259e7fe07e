/*
 * Splits a scope key into a row key and its remainder, refusing anything that departs from the
 * expected form. The explicit byte length lets a row key contain ':' or '/': with the list key
 * "rows", "rows:3:a:b/x" gives "a:b" and "/x". Both results are views into the scope key and must
 * not outlive it.
 */
#include "engine/core-plan/rows/row_scope_key.h"

#include <cstdint>
#include <limits>

#include "support/unicode.h"

namespace telso {

std::optional<RowScopeKey> read_row_scope_key(std::string_view scope_key,
                                              std::string_view list_key) {
  if (!scope_key.starts_with(list_key)) return std::nullopt;
  std::string_view text = scope_key.substr(list_key.size());
  if (text.empty() || text.front() != ':') return std::nullopt;
  text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint64_t length = 0;
  std::size_t digits = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    const auto digit = static_cast<std::uint64_t>(text[digits] - '0');
    // Tested before multiplying, so the length cannot wrap: after 1844674407370955161 a further 5
    // fits and a 6 is refused.
    if (length > (kMax - digit) / 10) return std::nullopt;
    length = length * 10 + digit;
    ++digits;
  }
  if (digits == 0 || digits == text.size() || text[digits] != ':') return std::nullopt;
  text.remove_prefix(digits + 1);
  // Needed because substr would silently shorten an overlong request.
  if (length > text.size()) return std::nullopt;
  const std::string_view row_key = text.substr(0, length);
  const std::string_view rest = text.substr(length);
  // A length that ends inside a multi-byte character leaves a continuation
  // byte first in the rest, or an incomplete sequence last in the key.
  if (!support::is_valid_utf8(row_key)) return std::nullopt;
  if (!rest.empty() && rest.front() != '/') return std::nullopt;
  return RowScopeKey{row_key, rest};
}

}  // namespace telso
