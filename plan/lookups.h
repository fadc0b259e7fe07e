// Lookups by name and small text readers over a validated plan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plan/plan.h"

namespace telso {

// The first fetch / module (in row order) whose source is named `source`.
std::optional<uint32_t> find_fetch_by_source(const Plan& plan, std::string_view source);
std::optional<uint32_t> find_module_by_source(const Plan& plan, std::string_view source);

// The marker `pages` text of a route whose options are a static list of texts.
inline constexpr std::string_view kStaticPages = "@static";

// The static option texts of a route, or none.
std::optional<std::vector<std::string>> route_option_list(const Plan& plan, uint32_t route);

// The decimal u32 pieces of a comma-separated text; other pieces are skipped.
std::vector<uint32_t> parse_u32_list(const Plan& plan, StringId id);
std::vector<uint32_t> parse_u32_list_text(std::string_view text);

// Whether the region is a component definition's template or a use's slot arm.
bool region_is_component_region(const Plan& plan, uint32_t region);

// Whether a GraphQL document holds only query operations.
bool graphql_document_is_query(std::string_view text);

// Finds successive occurrences of one character (its 1 to 4 UTF-8 bytes) in a text.
struct CharSearcher {
  std::string_view text;
  std::string_view needle;
  size_t position = 0;
};
// The byte range of the next occurrence at or after the searcher's position,
// moving the position past it; none when there is no further occurrence.
std::optional<std::pair<size_t, size_t>> find_next_match(CharSearcher& searcher);

inline bool is_ascii_alnum(uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

}  // namespace telso
