// FetchIndex: the book's map from a source's name to the fetch that serves
// it. Two fetch rows of one source resolve to the last, everywhere the book
// asks, so the request sent, its digest and its messages describe one fetch.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "plan/plan.h"

namespace telso {

using FetchIndex = std::map<std::string, std::uint32_t, std::less<>>;

FetchIndex build_fetch_index(const Plan& plan);

// The fetch that serves resource `resource`, by its source-name text; none
// for an index past the table or a source no fetch serves.
std::optional<std::uint32_t> fetch_of_resource(const Plan& plan, const FetchIndex& fetches,
                                               std::uint64_t resource);

}  // namespace telso
