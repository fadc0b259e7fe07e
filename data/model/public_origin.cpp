#include "data/model/public_origin.h"

#include "support/unicode.h"

namespace sonvale {

std::string normalize_public_origin(std::string_view text) {
  std::string_view s = support::trim_white_space(text);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (s.empty()) return {};
  if (s.ends_with("/mcp")) {
    s.remove_suffix(4);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  }
  return std::string(s);
}

}  // namespace sonvale
