// The projection of the router's tab stacks: which visits are presented
// (modal or fullscreen) and from which root, and which of at most three
// columns each pushed visit of a split view stands in.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core-plan/split_view.h"
#include "plan/plan.h"
#include "route/router.h"

namespace telso {

// 0 push, 1 modal, 2 fullscreen, 3 modal on compact windows.
enum class RoutePresentation : std::uint8_t {
  Push = 0,
  Modal = 1,
  Fullscreen = 2,
  CompactModal = 3
};

struct SplitColumnSpec {
  std::uint64_t route = 0;
  std::uint32_t preferred = 0;  // points
  std::uint32_t minimum = 0;    // points; 0: any window that is not compact
};

struct SplitRoute {
  std::string name;
  std::optional<std::uint32_t> parent;
  bool tab_root = false;
  RoutePresentation presentation = RoutePresentation::Push;
  std::string size_text;  // "fit-content" among its words sizes a modal by its content
};

struct SplitRouteTable {
  std::vector<SplitRoute> routes;
  std::vector<SplitColumnSpec> specs;
};

SplitRouteTable split_route_table(const Plan& plan);

// One visit of a router tab, in tab order and stack order.
struct ProjectedEntry {
  std::uint64_t presented = 0;  // 1 inside a modal or fullscreen presentation
  std::uint64_t root_entry = 0;
  std::uint64_t entry = 0;
  std::uint32_t route = 0;          // route index + 1; 0 unknown
  std::uint32_t selected_root = 0;  // selected tab: 1 + its tab root route
  std::uint32_t depth = 0;          // selected tab: position in its column or presentation
  std::uint8_t is_top = 0;
  std::uint8_t covered = 1;
  PresentationKind presentation = PresentationKind::Push;
  std::uint8_t column = 0;
};

using PresentationOverrides = std::map<std::uint64_t, PresentationKind>;

std::vector<ProjectedEntry> project_router(const SplitRouteTable& table, const RouterState& router,
                                           const SplitViewport& viewport,
                                           const PresentationOverrides* overrides);

// Drops every presented entry whose root no projected visit presents.
void keep_presented_roots(
    std::map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>>& presented,
    const std::vector<ProjectedEntry>& entries);

}  // namespace telso
