/*
 * Joins resources to fetches by the text of their source name. The index is built once from the
 * plan's fetch rows, then each lookup resolves the resource's own source text and searches for it.
 */
#include "engine/core-data/src/fetch_index.h"

namespace telso {

FetchIndex build_fetch_index(const Plan& plan) {
  FetchIndex index;
  for (std::uint32_t f = 0; f < plan.fetches.size(); ++f) {
    std::uint32_t source = plan.fetches[f].source;
    if (source >= plan.sources.size()) continue;
    auto name = lookup_string(plan, plan.sources[source].name);
    // Overwrites on purpose: if rows 0 and 2 name one source, 2 stays.
    if (name) index.insert_or_assign(std::string(*name), f);
  }
  return index;
}

std::optional<std::uint32_t> fetch_of_resource(const Plan& plan, const FetchIndex& fetches,
                                               std::uint64_t resource) {
  if (resource >= plan.resources.size()) return std::nullopt;
  auto source = lookup_string(plan, plan.resources[resource].source);
  if (!source) return std::nullopt;
  auto it = fetches.find(*source);
  if (it == fetches.end()) return std::nullopt;
  return it->second;
}

}  // namespace telso
