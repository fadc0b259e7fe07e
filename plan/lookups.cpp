/*
 * Answers read-only questions about plan rows and scans short texts. The source lookups walk fetch
 * or module rows in order and compare the name held in the linked source row. Lists, GraphQL
 * documents and character searches are handled by single forward scans that need no plan. The
 * searcher is the one piece of state kept between calls, and find_next_match advances it.
 */
#include "plan/lookups.h"

#include "plan/accessors.h"
#include "plan/value_codec.h"
#include "support/check.h"

namespace telso {

std::optional<uint32_t> find_fetch_by_source(const Plan& plan, std::string_view source) {
  for (size_t i = 0; i < plan.fetches.size(); ++i) {
    const SourceRow& s = row_at(plan.sources, plan.fetches[i].source);
    if (text_equals(plan_string(plan, s.name), source)) return static_cast<uint32_t>(i);
  }
  return std::nullopt;
}

std::optional<uint32_t> find_module_by_source(const Plan& plan, std::string_view source) {
  for (size_t i = 0; i < plan.modules.size(); ++i) {
    const SourceRow& s = row_at(plan.sources, plan.modules[i].source);
    if (text_equals(plan_string(plan, s.name), source)) return static_cast<uint32_t>(i);
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> route_option_list(const Plan& plan, uint32_t route) {
  const RouteRow& r = row_at(plan.routes, route);
  // The marker is checked before the arguments are decoded, because they are read as a list of
  // texts only for static routes.
  if (!text_equals(plan_string(plan, r.pages), kStaticPages)) return std::nullopt;
  auto bytes = row_range(plan.data, r.pages_args.offset, r.pages_args.length);
  auto value = decode_value_whole(bytes);
  if (!value.ok() || !value->is_list()) return std::nullopt;
  std::vector<std::string> out;
  for (const Value& item : value->items()) {
    // One item that is not a text rejects the whole list, so a caller does not get a shortened
    // one.
    if (!item.is_text()) return std::nullopt;
    out.emplace_back(item.as_text());
  }
  return out;
}

std::vector<uint32_t> parse_u32_list_text(std::string_view text) {
  std::vector<uint32_t> out;
  size_t start = 0;
  // The `<=` lets the empty piece after a final comma be visited and skipped. The last step sets
  // start to size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view piece = text.substr(start, comma - start);
    // One leading plus is accepted, so `+7` gives 7, while `++7`, a lone `+` and ` 7` with a space
    // are skipped.
    if (!piece.empty() && piece[0] == '+') piece.remove_prefix(1);
    bool ok = !piece.empty();
    uint64_t v = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      v = v * 10 + static_cast<uint64_t>(c - '0');
      // Testing after every digit keeps v within 32 bits before the next multiplication, so the
      // 64-bit value cannot overflow. The piece 4294967296 is dropped rather than wrapped.
      if (v > UINT32_MAX) {
        ok = false;
        break;
      }
    }
    if (ok) out.push_back(static_cast<uint32_t>(v));
    start = comma + 1;
  }
  return out;
}

std::vector<uint32_t> parse_u32_list(const Plan& plan, StringId id) {
  return parse_u32_list_text(plan_string(plan, id));
}

std::optional<std::pair<size_t, size_t>> find_next_match(CharSearcher& s) {
  // An empty needle would match without moving the position, and a loop over the matches would not
  // end.
  support::expect(!s.needle.empty() && s.needle.size() <= 4, "a one-character needle");
  if (s.position > s.text.size()) return std::nullopt;
  size_t at = s.text.find(s.needle, s.position);
  if (at == std::string_view::npos) {
    // One past the text size marks the search as finished. For `a,b,c` and a comma the calls give
    // (1, 2), then (3, 4), then none with position 6.
    s.position = s.text.size() + 1;
    return std::nullopt;
  }
  s.position = at + s.needle.size();
  return std::make_pair(at, s.position);
}

bool region_is_component_region(const Plan& plan, uint32_t region) {
  for (const ComponentDefRow& d : plan.component_defs) {
    if (row_at(plan.arms, d.arm).region == region) return true;
  }
  for (const ComponentUseFrameRow& f : plan.component_use_frames) {
    // The slot arm is optional, so its presence must be tested before the row is read.
    if (f.slot_arm && row_at(plan.arms, *f.slot_arm).region == region) return true;
  }
  return false;
}

// Scans the document once, tracking bracket depth. Comments and strings are skipped whole so that
// braces or keywords inside them have no effect.
bool graphql_document_is_query(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  if (text.starts_with("\xEF\xBB\xBF")) i = 3;
  int depth = 0;
  bool has_query = false;
  auto is_name_start = [](char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  auto is_name_char = [&](char c) { return is_name_start(c) || (c >= '0' && c <= '9'); };
  while (i < n) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') {
      ++i;
    } else if (c == '#') {
      while (i < n && text[i] != '\n') ++i;
    } else if (c == '"') {
      // Tested before the ordinary string, since the first two of three quotes would otherwise
      // read as an empty string.
      if (text.substr(i, 3) == "\"\"\"") {
        size_t j = i + 3;
        bool closed = false;
        while (j < n) {
          // The escaped triple quote must be consumed before the closing test, which would match
          // its last three characters.
          if (text.substr(j, 4) == "\\\"\"\"") {
            j += 4;
          } else if (text.substr(j, 3) == "\"\"\"") {
            closed = true;
            j += 3;
            break;
          } else {
            ++j;
          }
        }
        if (!closed) return false;
        i = j;
      } else {
        size_t j = i + 1;
        bool closed = false;
        while (j < n) {
          if (text[j] == '\\') {
            // Skips the escaped character too, so `\"` does not close the string. A backslash at
            // the very end moves j past n, and the string counts as unclosed.
            j += 2;
          } else if (text[j] == '"') {
            closed = true;
            ++j;
            break;
          } else {
            ++j;
          }
        }
        if (!closed) return false;
        i = j;
      }
    } else if (c == '(' || c == '[' || c == '{') {
      // A query written as `{ me }` has no keyword, so a brace at depth 0 marks it.
      if (c == '{' && depth == 0) has_query = true;
      ++depth;
      ++i;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) return false;
      --depth;
      ++i;
    } else if (is_name_start(c)) {
      size_t j = i;
      while (j < n && is_name_char(text[j])) ++j;
      std::string_view name = text.substr(i, j - i);
      // Keywords matter only outside brackets; a field called `mutation` inside a selection does
      // not reject the document.
      if (depth == 0) {
        if (name == "query") has_query = true;
        if (name == "mutation" || name == "subscription") return false;
      }
      i = j;
    } else {
      ++i;
    }
  }
  return has_query && depth == 0;
}

}  // namespace telso
