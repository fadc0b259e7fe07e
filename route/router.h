// The router's records: where one window has navigated (the selected tab
// and each tab's stack of visits) and what a navigation answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace telso {

// A location's parameter values: (name, value) pairs sorted by name, each
// name once; names the matched route does not declare hold the empty text.
using RouteParams = std::vector<std::pair<std::string, std::string>>;

struct RouteMatch {
  std::uint32_t route = 0;
  RouteParams params;
};

// A resolved location before it becomes a visit.
struct RouteLocation {
  std::string name;  // the matched route
  std::string url;   // path and query as normalised, never a fragment
  std::string tab;   // the tab that owns the visit
  RouteParams params;
};

// Entry ids are held without loss by the plan's numbers.
inline constexpr std::uint64_t kLastVisitId = (1ull << 53) - 2;

struct Visit {
  std::uint64_t id = 0;  // unique within one router, never above kLastVisitId
  std::string name;
  std::string url;
  std::string tab;
  RouteParams params;
  std::string fragment;  // empty when the URL had none
};

struct Tab {
  std::string name;          // its tab root route
  std::vector<Visit> stack;  // bottom first; the bottom is the tab root visit
};

struct RouterState {
  std::string tab;  // the selected tab
  std::vector<Tab> tabs;
  std::uint64_t next = 0;  // the next entry id; only grows
};

// With an error the state is the operation's input, unchanged.
struct RouterOutcome {
  RouterState state;
  std::optional<std::string> error;
};

}  // namespace telso
