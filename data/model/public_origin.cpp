/*
 * Reduces typed addresses to the bare form by cutting pieces off both ends in a fixed order.
 */
#include "data/model/public_origin.h"

#include "support/ascii_case.h"
#include "support/unicode.h"

namespace sonvale {

std::string normalize_public_origin(std::string_view text) {
  std::string_view s = support::trim_white_space(text);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (s.empty()) return {};
  // Slashes go first so that "host/mcp/" is recognised; the second pass then turns "host//mcp"
  // into "host".
  if (s.ends_with("/mcp")) {
    s.remove_suffix(4);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  }
  return std::string(s);
}

std::string normalize_slug(std::string_view text) {
  const std::string s = support::ascii_lower(support::trim_white_space(text));
  std::string_view v(s);
  if (v.starts_with("https://")) {
    v.remove_prefix(8);
  } else if (v.starts_with("http://")) {
    v.remove_prefix(7);
  }
  if (auto slash = v.find('/'); slash != std::string_view::npos) v = v.substr(0, slash);
  // The leading dot limits the cut to subdomains: the bare relay domain comes back whole.
  const std::string suffix = "." + std::string(kRelayDomain);
  if (v.ends_with(suffix)) v.remove_suffix(suffix.size());
  return std::string(support::trim_white_space(v));
}

}  // namespace sonvale
