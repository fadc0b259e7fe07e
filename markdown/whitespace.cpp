/*
 * Collapses white space in two passes: a scan that allocates nothing decides whether the text can
 * stay, and only otherwise is a new string built. Both passes look past bidi controls, which are
 * kept but do not count as visible characters. Their rules must agree, or text needing a change
 * would be reported as collapsed.
 */
#include "markdown/whitespace.h"

#include "support/unicode.h"

namespace telso {
namespace {

constexpr char32_t kZeroWidthSpace = 0x200B;

bool is_collapsible(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r';
}

bool already_collapsed(std::string_view text) {
  bool any = false;
  bool last_space = false;
  for (size_t pos = 0; pos < text.size();) {
    support::Utf8Char c = support::decode_utf8_at(text, pos);
    pos += c.length;
    if (c.code_point == U'\t' || c.code_point == U'\n' || c.code_point == U'\r') return false;
    if (is_bidi_control(c.code_point)) continue;
    bool space = c.code_point == U' ';
    if (space && (!any || last_space)) return false;
    any = true;
    last_space = space;
  }
  return !last_space;
}

}  // namespace

bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

std::optional<std::string> collapse_whitespace(std::string_view text) {
  if (already_collapsed(text)) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  char32_t last_visible = 0;
  bool copied_visible = false;
  size_t pos = 0;
  while (pos < text.size()) {
    support::Utf8Char c = support::decode_utf8_at(text, pos);
    if (!is_collapsible(c.code_point)) {
      out.append(text.substr(pos, c.length));
      if (!is_bidi_control(c.code_point)) {
        last_visible = c.code_point;
        copied_visible = true;
      }
      pos += c.length;
      continue;
    }
    // One run: white space and the bidi controls among it.
    std::string controls;
    bool line_break = false;
    while (pos < text.size()) {
      support::Utf8Char d = support::decode_utf8_at(text, pos);
      if (is_collapsible(d.code_point)) {
        line_break = line_break || d.code_point == U'\n' || d.code_point == U'\r';
      } else if (is_bidi_control(d.code_point)) {
        controls.append(text.substr(pos, d.length));
      } else {
        break;
      }
      pos += d.length;
    }
    bool followed = pos < text.size();
    // A leading run has nothing visible before it and a trailing run nothing after it; both lose
    // their space but keep their controls.
    bool space = copied_visible && followed;
    if (space && line_break) {
      // Here pos is in range, and the run loop has consumed white space and controls, so next is a
      // visible character.
      char32_t next = support::decode_utf8_at(text, pos).code_point;
      space = last_visible != kZeroWidthSpace && next != kZeroWidthSpace;
    }
    if (space) out += ' ';
    out += controls;
  }
  return out;
}

}  // namespace telso
