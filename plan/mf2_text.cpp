/*
 * Checks that a message text stays within a small part of MF2: plain text, backslash escapes and
 * simple `{$name}` or `{name}` placeholders. It returns none for an accepted text and otherwise a
 * message for the first problem met. The scan jumps from one special character to the next, and
 * inside a placeholder the order of the tests decides which message is given.
 */
#include <cctype>

#include "plan/rules.h"

namespace telso {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view first_word(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && !is_space(text[end])) ++end;
  return text.substr(0, end);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::optional<std::string> check_mf2_text(std::string_view text) {
  // Leading white space is dropped only for this test, so `  .match` is still caught; the scan
  // below runs over the full text.
  std::string_view lead = text;
  while (!lead.empty() && is_space(lead.front())) lead.remove_prefix(1);
  if (!lead.empty() && lead.front() == '.') {
    return "MF2 `" + std::string(first_word(lead)) + "` declarations/matching are not implemented";
  }
  size_t i = 0;
  while (true) {
    // The explicit length 4 keeps the NUL in the search set, since a plain C string would end
    // before it.
    size_t special = text.find_first_of(std::string_view("{}\\\0", 4), i);
    if (special == std::string_view::npos) return std::nullopt;
    char c = text[special];
    if (c == '\\') {
      if (special + 1 >= text.size() ||
          (text[special + 1] != '\\' && text[special + 1] != '{' && text[special + 1] != '}')) {
        return std::string("invalid MF2 escape; escape only braces and backslashes");
      }
      // Steps over both characters so that the brace in `\{` is not taken as the start of a
      // placeholder.
      i = special + 2;
      continue;
    }
    // The brace that closes a placeholder is passed over at the end of the loop, so one found here
    // has no opener.
    if (c == '}' || c == '\0') return std::string("unescaped closing brace or NUL in MF2 text");
    if (text.substr(special, 2) == "{{")
      return std::string("MF2 quoted pattern is not implemented");
    size_t close = text.find('}', special + 1);
    if (close == std::string_view::npos) return std::string("unclosed MF2 brace");
    std::string_view expr = trim(text.substr(special + 1, close - special - 1));
    if (!expr.empty() && (expr.front() == '#' || expr.front() == '/')) {
      return std::string("MF2 markup is not implemented");
    }
    // Looked for before the name check so that the message can name the function: `{$n :number}`
    // reports `:number`.
    if (size_t colon = expr.find(':'); colon != std::string_view::npos) {
      return "MF2 function `" + std::string(first_word(expr.substr(colon))) +
             "` is not implemented";
    }
    if (expr.find(',') != std::string_view::npos) {
      return std::string("plural/select syntax is not implemented; tables use MF2");
    }
    if (expr.find('@') != std::string_view::npos) {
      return std::string("MF2 attributes are not implemented");
    }
    std::string_view name = expr;
    // Removes a single `$`; `{}`, `{$}` and `{$$a}` all fail the name test that follows.
    if (!name.empty() && name.front() == '$') name.remove_prefix(1);
    bool ok = !name.empty() && (is_ascii_letter(name.front()) || name.front() == '_');
    // Starts at 1 because the first character has a stricter rule. `{item-2}` passes and `{2nd}`
    // does not.
    for (size_t k = 1; ok && k < name.size(); ++k) {
      char n = name[k];
      ok = is_ascii_letter(n) || (n >= '0' && n <= '9') || n == '_' || n == '-';
    }
    if (!ok)
      return std::string("MF2 literal or expression is not implemented; use {$name} or {name}");
    i = close + 1;
  }
}

}  // namespace telso
