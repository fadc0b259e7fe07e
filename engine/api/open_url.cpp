/*
 * Decides whether an open request's text is already a location or a URL to be cut down to one.
 * location_text_for_open tests the raw text first and returns early where it can, then trims it
 * and looks for a scheme again. Web URLs lose their authority through web_path, other schemes keep
 * everything after the scheme as the path, and a fragment is set aside first and put back last.
 */
#include "engine/api/open_url.h"

#include "location/location_path.h"
#include "support/ascii_case.h"

namespace telso {
namespace {

bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool scheme_char(char c) {
  return ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool well_formed_scheme(std::string_view s) {
  if (s.empty() || !ascii_letter(s.front())) return false;
  for (const char c : s)
    if (!scheme_char(c)) return false;
  return true;
}

bool web_scheme(std::string_view s) {
  return support::equal_ignoring_ascii_case(s, "http") ||
         support::equal_ignoring_ascii_case(s, "https");
}

// The path of a web URL: leading slashes (either kind) and the authority go,
// and the path stops at its query or fragment.
std::string_view web_path(std::string_view rest) {
  std::size_t i = 0;
  while (i < rest.size() && (rest[i] == '/' || rest[i] == '\\')) ++i;
  rest.remove_prefix(i);
  const std::size_t path = rest.find_first_of("/\\?#");
  if (path == std::string_view::npos || rest[path] == '?' || rest[path] == '#') return {};
  rest.remove_prefix(path);
  return rest.substr(0, rest.find_first_of("?#"));
}

}  // namespace

std::string location_text_for_open(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::string(text);
  const std::size_t slash = text.find('/');
  // A slash before the colon means the colon belongs to a path, as in "/a:b", not to a scheme.
  if (slash != std::string_view::npos && slash < colon) return std::string(text);
  if (web_scheme(text.substr(0, colon))) return std::string(text);

  // Read as a URL: outer controls and spaces and inner line breaks and tabs
  // are not part of it.
  const std::string url = trim_url_text(text);
  const std::size_t url_colon = url.find(':');
  const std::string_view whole = url;
  // The views taken from here on point into url, which therefore has to live until the end. The
  // fallback normalises the original text, not the trimmed one.
  if (url_colon == std::string::npos || !well_formed_scheme(whole.substr(0, url_colon))) {
    return normalize_url_path(text);
  }
  std::string_view rest = whole.substr(url_colon + 1);
  const std::size_t hash = rest.find('#');
  // Kept apart from the fragment's text so that a bare trailing '#' still yields a '#' in the
  // result.
  const bool has_fragment = hash != std::string_view::npos;
  const std::string_view fragment = has_fragment ? rest.substr(hash + 1) : std::string_view();
  rest = rest.substr(0, hash);

  std::string result;
  // Still reachable after the earlier web test: with a leading space, " http" did not match there,
  // but the trimmed scheme does.
  if (web_scheme(whole.substr(0, url_colon))) {
    result = normalize_url_path(web_path(rest));
  } else {
    if (rest.starts_with("//")) rest.remove_prefix(2);
    std::string path;
    if (rest.empty() || rest.front() != '/') path.push_back('/');
    path.append(rest);
    result = normalize_url_path(path);
  }
  if (has_fragment) {
    result.push_back('#');
    append_escaped(result, fragment, EscapeSet::Fragment);
  }
  return result;
}

}  // namespace telso
