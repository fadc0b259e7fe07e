/*
 * Implements the URL text helpers on top of the shared trimming, path normalising and escaping
 * functions. Each function works on its arguments alone and returns a new string. The query lookup
 * decodes names and values through percent_decode, which also repairs invalid UTF-8.
 */
#include "route/url_text.h"

#include <cstddef>

#include "support/hex_digit.h"
#include "support/unicode.h"

namespace telso {
namespace {

std::string replace_invalid_utf8(std::string bytes) {
  if (support::is_valid_utf8(bytes)) return bytes;
  std::string out;
  // U+FFFD takes three bytes, so a single bad byte can make the output longer than the input.
  out.reserve(bytes.size() + 8);
  for (const support::Utf8Char c : support::Utf8Chars(bytes)) {
    if (c.valid) {
      out.append(bytes, c.offset, c.length);
    } else {
      support::append_utf8(out, support::kReplacementCharacter);
    }
  }
  return out;
}

}  // namespace

std::string normalize_url(std::string_view text) {
  if (!text.empty() && text.front() == '/') return normalize_url_path(trim_url_text(text));
  std::string slashed = "/";
  slashed.append(text);
  return normalize_url_path(trim_url_text(slashed));
}

std::string url_fragment(std::string_view url) {
  const std::string trimmed = trim_url_text(url);
  const std::size_t hash = trimmed.find('#');
  if (hash == std::string::npos) return {};
  return escaped(std::string_view(trimmed).substr(hash + 1), EscapeSet::Fragment);
}

std::string query_param_value(std::string_view url, std::string_view name) {
  // Cutting at '#' first keeps a '?' inside the fragment from being taken for the query.
  url = url.substr(0, url.find('#'));
  const std::size_t question = url.find('?');
  if (question == std::string_view::npos) return {};
  std::string_view rest = url.substr(question + 1);
  while (true) {
    const std::size_t amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    // Empty pieces, as in "?&&a=1", are skipped, so they cannot match an empty name.
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      const std::string_view key = piece.substr(0, eq);
      if (percent_decode(key, PlusSign::AsSpace) == name) {
        if (eq == std::string_view::npos) return {};
        return percent_decode(piece.substr(eq + 1), PlusSign::AsSpace);
      }
    }
    if (amp == std::string_view::npos) return {};
    rest.remove_prefix(amp + 1);
  }
}

std::string percent_decode(std::string_view text, PlusSign plus) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must lie inside the text, so a "%4" at the end falls through and is copied as it
    // is.
    if (c == '%' && i + 2 < text.size()) {
      const int hi = support::hex_digit_value(text[i + 1]);
      const int lo = support::hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // The loop's own increment steps over the third character. Decoded bytes are not looked at
        // again: "%2541" gives "%41", and "%2B" gives '+' even when plus signs are read as spaces.
        i += 2;
        continue;
      }
    }
    out.push_back(c == '+' && plus == PlusSign::AsSpace ? ' ' : c);
  }
  // The repair waits for the whole text because one character may span several escapes, as %C3%A9
  // does.
  return replace_invalid_utf8(std::move(out));
}

std::string escape_fragment_text(std::string_view text) {
  // The unsigned comparison matters: where char is signed, UTF-8 bytes from 0x80 up would be
  // negative and be trimmed as controls.
  std::size_t last = text.size();
  while (last > 0 && static_cast<unsigned char>(text[last - 1]) <= 0x20) --last;
  std::string kept;
  kept.reserve(last);
  for (std::size_t i = 0; i < last; ++i) {
    const char c = text[i];
    if (c != '\t' && c != '\n' && c != '\r') kept.push_back(c);
  }
  return escaped(kept, EscapeSet::Fragment);
}

}  // namespace telso
