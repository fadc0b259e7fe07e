// The URL text helpers a location opening needs: trimming, percent-encoding
// with the path, query and fragment sets, and path normalisation with dot
// segments. None of them fails; each answers a text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/ascii_case.h"

namespace telso {

enum class EscapeSet : unsigned char { Path, Query, Fragment };

// Bytes outside 0x21..0x7E are always escaped; each set adds its own marks.
constexpr bool escaped_in(EscapeSet set, unsigned char b) {
  if (b < 0x21 || b > 0x7E) return true;
  switch (set) {
    case EscapeSet::Path:
      return b == '"' || b == '#' || b == '<' || b == '>' || b == '?' || b == '^' || b == '`' ||
             b == '{' || b == '|' || b == '}';
    case EscapeSet::Query:
      return b == '"' || b == '#' || b == '\'' || b == '<' || b == '>';
    case EscapeSet::Fragment:
      return b == '"' || b == '<' || b == '>' || b == '`';
  }
  return true;
}

// '%' itself is copied, so escapes already in the text stay as they are.
inline void append_escaped(std::string& out, std::string_view text, EscapeSet set) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (escaped_in(set, b)) {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else {
      out.push_back(c);
    }
  }
}

inline std::string escaped(std::string_view text, EscapeSet set) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, set);
  return out;
}

// Drops leading and trailing C0 controls and spaces (other white space
// stays), then every tab, line feed and carriage return wherever it stands.
inline std::string trim_url_text(std::string_view text) {
  std::size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 0x20) --last;
  std::string out;
  out.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) {
    const char c = text[i];
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

namespace location_path_detail {

inline bool single_dot(std::string_view segment) {
  const std::string s = support::ascii_lower(segment);
  return s == "." || s == "%2e";
}

inline bool double_dot(std::string_view segment) {
  const std::string s = support::ascii_lower(segment);
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

}  // namespace location_path_detail

// The fragment is dropped; backslashes count as slashes; "." and ".."
// segments (also escaped) are resolved, a trailing one leaving an empty last
// segment; the rest is escaped with the path set, and a non-empty query with
// the query set. The answer always begins with '/'.
inline std::string normalize_url_path(std::string_view text) {
  using namespace location_path_detail;
  text = text.substr(0, text.find('#'));
  std::string_view query;
  bool has_query = false;
  if (const std::size_t q = text.find('?'); q != std::string_view::npos) {
    query = text.substr(q + 1);
    has_query = true;
    text = text.substr(0, q);
  }
  std::string path(text);
  for (char& c : path)
    if (c == '\\') c = '/';
  std::string_view rest = path;
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);

  std::vector<std::string> out;
  for (;;) {
    const std::size_t slash = rest.find('/');
    const bool last = slash == std::string_view::npos;
    const std::string_view segment = last ? rest : rest.substr(0, slash);
    if (single_dot(segment) || double_dot(segment)) {
      if (double_dot(segment) && !out.empty()) out.pop_back();
      if (last) out.emplace_back();
    } else {
      out.push_back(escaped(segment, EscapeSet::Path));
    }
    if (last) break;
    rest.remove_prefix(slash + 1);
  }

  std::string result = "/";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i != 0) result.push_back('/');
    result += out[i];
  }
  if (has_query && !query.empty()) {
    result.push_back('?');
    append_escaped(result, query, EscapeSet::Query);
  }
  return result;
}

}  // namespace telso
