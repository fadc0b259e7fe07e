/*
 * Flattens the router's tab stacks into one list that says where each visit stands: in one of
 * three columns, or inside a modal or fullscreen presentation. The route table is built from the
 * plan first; project_router then walks each tab's stack bottom to top and resolves names,
 * presentation and column from that table, the viewport and the overrides. Within a tab the column
 * only moves right, and once a visit presents, the visits after it belong to that presentation.
 * The resulting entries also decide which remembered presented roots survive in
 * keep_presented_roots.
 */
#include "engine/core-plan/settle/split_projection.h"

#include <algorithm>
#include <array>
#include <set>

namespace telso {
namespace {

// A nonzero minimum is compared with the width alone, so a split with a small minimum can open
// even on a compact window.
bool spec_admits(const SplitColumnSpec& spec, const SplitViewport& viewport) {
  if (viewport.all_columns) return true;
  if (spec.minimum == 0) return !viewport.compact();
  return viewport.width >= spec.minimum;
}

bool route_admits_split(const SplitRouteTable& table, std::uint32_t route,
                        const SplitViewport& viewport) {
  for (const SplitColumnSpec& spec : table.specs)
    if (spec.route == route && spec_admits(spec, viewport)) return true;
  return false;
}

// Strict ancestry: the walk starts at the parent, so a route is not its own ancestor. The caller
// must pass a route index inside the table.
bool has_ancestor(const SplitRouteTable& table, std::uint32_t route, std::uint32_t ancestor) {
  // Parent chains of a validated table are acyclic; the bound keeps a bad one finite.
  std::optional<std::uint32_t> at = table.routes[route].parent;
  for (std::size_t hops = 0; at && *at < table.routes.size() && hops <= table.routes.size();
       ++hops) {
    if (*at == ancestor) return true;
    at = table.routes[*at].parent;
  }
  return false;
}

PresentationKind resolve_presentation(const SplitRouteTable& table,
                                      std::optional<std::uint32_t> route, std::uint64_t entry,
                                      const SplitViewport& viewport,
                                      const PresentationOverrides* overrides) {
  if (!route) return PresentationKind::Push;
  // Consulted only for modal and compact-modal routes; routes declared push or fullscreen ignore
  // an override for their visit.
  const auto override_of = [&]() -> std::optional<PresentationKind> {
    if (!overrides) return std::nullopt;
    const auto at = overrides->find(entry);
    if (at == overrides->end()) return std::nullopt;
    return at->second;
  };
  switch (table.routes[*route].presentation) {
    case RoutePresentation::Push:
      return PresentationKind::Push;
    case RoutePresentation::Fullscreen:
      return PresentationKind::Fullscreen;
    case RoutePresentation::Modal:
      return override_of().value_or(PresentationKind::Modal);
    case RoutePresentation::CompactModal:
      return override_of().value_or(viewport.width < 600 ? PresentationKind::Modal
                                                         : PresentationKind::Push);
  }
  return PresentationKind::Push;
}

}  // namespace

SplitRouteTable split_route_table(const Plan& plan) {
  SplitRouteTable table;
  // Rows keep their plan order because parents, specs and later lookups refer to routes by index.
  for (const RouteRow& row : plan.routes) {
    SplitRoute route;
    route.name = std::string(plan_string(plan, row.name));
    route.parent = row.parent;
    route.tab_root = row.tab;
    // The range check must precede the cast: a value above 3 becomes Push instead of an enum value
    // without a name.
    route.presentation = row.presentation <= 3 ? static_cast<RoutePresentation>(row.presentation)
                                               : RoutePresentation::Push;
    route.size_text = std::string(plan_string(plan, row.detents));
    table.routes.push_back(std::move(route));
  }
  for (const RouteSplitRow& row : plan.route_splits)
    table.specs.push_back({row.route, row.word1, row.word2});
  return table;
}

std::vector<ProjectedEntry> project_router(const SplitRouteTable& table, const RouterState& router,
                                           const SplitViewport& viewport,
                                           const PresentationOverrides* overrides) {
  std::map<std::string, std::uint32_t, std::less<>> by_name;
  // emplace keeps the first route when two share a name.
  for (std::uint32_t i = 0; i < table.routes.size(); ++i) by_name.emplace(table.routes[i].name, i);
  const auto route_of = [&](const std::string& name) -> std::optional<std::uint32_t> {
    const auto at = by_name.find(name);
    if (at == by_name.end()) return std::nullopt;
    return at->second;
  };
  std::uint32_t selected_root = 0;
  if (const auto root = route_of(router.tab); root && table.routes[*root].tab_root)
    selected_root = *root + 1;

  std::vector<ProjectedEntry> out;
  for (const Tab& tab : router.tabs) {
    const bool selected = tab.name == router.tab;
    // claimed holds the route whose split opened a column, placed the number of visits put there
    // so far.
    std::array<std::optional<std::uint32_t>, 3> claimed;
    std::array<std::uint32_t, 3> placed{};
    std::optional<std::uint64_t> presentation_root;
    std::uint32_t presented_depth = 0;
    std::uint8_t column = 0;
    std::optional<std::uint32_t>
        previous_column_route;  // set while the previous visit was in a column
    bool previous_in_column = false;
    const std::size_t first = out.size();

    for (const Visit& visit : tab.stack) {
      ProjectedEntry entry;
      entry.entry = visit.id;
      const auto route = route_of(visit.name);
      entry.route = route ? *route + 1 : 0;
      entry.selected_root = selected ? selected_root : 0;
      entry.presentation = resolve_presentation(table, route, visit.id, viewport, overrides);
      // The first visit that is not a push becomes the root for the rest of the stack; a second
      // modal above it starts no new root.
      if (!presentation_root && entry.presentation != PresentationKind::Push) {
        presentation_root = visit.id;
        presented_depth = 0;
      }
      if (presentation_root) {
        entry.presented = 1;
        entry.root_entry = *presentation_root;
        entry.depth = selected ? presented_depth : 0;
        ++presented_depth;
        previous_in_column = false;
      } else {
        if (previous_in_column && previous_column_route && route &&
            route_admits_split(table, *previous_column_route, viewport)) {
          // From column 2 the target stays 2. With mail, thread, message at 1000 pt the targets
          // are 1 and 2; a further message finds column 2 claimed by thread and simply stays
          // there.
          const std::uint8_t target = std::min<std::uint8_t>(column + 1, 2);
          if ((!claimed[target] || *claimed[target] == *previous_column_route) &&
              has_ancestor(table, *route, *previous_column_route)) {
            claimed[target] = *previous_column_route;
            column = target;
          }
        }
        entry.column = column;
        entry.depth = selected ? placed[column] : 0;
        ++placed[column];
        previous_in_column = true;
        // An unknown name stores an empty route here, so the visit after it cannot open a column.
        previous_column_route = route;
      }
      out.push_back(entry);
    }
    // An empty selected stack must be skipped, or back() would mark another tab's entry as top.
    if (selected && out.size() > first) {
      out.back().is_top = 1;
      for (std::size_t i = first; i < out.size(); ++i) out[i].covered = out[i].is_top ? 0 : 1;
      // With a presentation on top, the columns beneath stay covered; otherwise the last visit of
      // each used column is visible beside the top one.
      if (!out.back().presented) {
        std::array<std::optional<std::size_t>, 3> last;
        for (std::size_t i = first; i < out.size(); ++i)
          if (!out[i].presented) last[out[i].column] = i;
        for (const auto& i : last)
          if (i) out[*i].covered = 0;
      }
    }
  }
  return out;
}

void keep_presented_roots(
    std::map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>>& presented,
    const std::vector<ProjectedEntry>& entries) {
  std::set<std::uint64_t> roots;
  // Pushed entries are skipped, so the root_entry they carry keeps nothing alive.
  for (const ProjectedEntry& entry : entries)
    if (entry.presented) roots.insert(entry.root_entry);
  std::erase_if(presented, [&](const auto& item) { return !roots.contains(item.first); });
}

}  // namespace telso
