/*
 * Brings split frames into line with the router and the scene after a turn body. Frames of dead
 * nodes are dropped and the rest re-settled first, which happens even without a route table or
 * router. The scene's declarations then yield presentation overrides, the router is projected into
 * entries, and each placed node gets a column input from its nearest container's layout. Results
 * reach the host through update_split_frame, and the first failing status ends the pass with
 * earlier writes left in place.
 */
#include "engine/core-plan/settle/settle_route_splits.h"

#include <map>
#include <set>

#include "engine/core-plan/settle/entry_id.h"
#include "scene/navigation_columns.h"

namespace telso {
namespace {

constexpr std::uint8_t kUnknownMark = 2;
constexpr std::uint8_t kNoSelection = 2;

// Packs the edge bytes lowest first, the layout apply_frame_input takes apart again: {1, 2, 0}
// becomes 1 + 2 * 256 = 513.
std::uint32_t pack_edges(const std::array<std::uint8_t, 3>& edges) {
  return edges[0] | static_cast<std::uint32_t>(edges[1]) << 8 |
         static_cast<std::uint32_t>(edges[2]) << 16;
}

// Matches whole words split at whitespace or commas: "fit-content, 300" has the word
// "fit-content", but "fit-contents" does not.
bool has_word(std::string_view text, std::string_view word) {
  constexpr std::string_view kSeparators = "\t\n\f\r ,";
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(kSeparators, at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(text.find_first_of(kSeparators, start), text.size());
    if (text.substr(start, end - start) == word) return true;
    at = end;
  }
  return false;
}

std::optional<PresentationKind> presentation_named(std::string_view text) {
  if (text == "push") return PresentationKind::Push;
  if (text == "modal") return PresentationKind::Modal;
  if (text == "fullscreen") return PresentationKind::Fullscreen;
  return std::nullopt;
}

// Derives frames again when their edge marks move. An unknown mark, old or new, counts as changed
// even if equal, so such a frame is tried again on each pass.
CoreStatus resettle_frames(SplitState& state, SplitSettleHost& host) {
  for (auto& [node, frame] : state.split_frames) {
    const std::uint8_t old_mark = frame.edge_flags[1];
    const std::uint8_t mark = host.transparency_change(node).value_or(old_mark);
    const std::uint8_t keyword = host.edge_keyword(node);
    const bool changed = keyword != frame.edge_flags[2] || mark != old_mark ||
                         mark == kUnknownMark || old_mark == kUnknownMark;
    if (changed && frame.edge_flags[0] != kNoSelection) {
      // Only a frame bound to host geometry has insets to derive again.
      if (frame.geometry_input.present() && host.demand_phase_running() && !host.turn_failed()) {
        host.set_sticky_status(CoreStatus::InvalidPhase);
        return CoreStatus::InvalidPhase;
      }
      const std::array<std::uint8_t, 3> edges = {frame.edge_flags[0], mark, keyword};
      // The input passed is the frame's own geometry_input, so apply_frame_input has to finish
      // reading it before it overwrites the field. False means nothing new was derived, and
      // control drops to the staleness check.
      if (apply_frame_input(frame, frame.geometry_input, pack_edges(edges))) {
        const CoreStatus status = write_frame_styles(frame, host, node, frame_style_values(frame));
        if (!is_success(status)) return status;
        if (host.has_layout_driver()) {
          const CoreStatus sent = host.set_side_record(node, frame_side_record(frame));
          if (!is_success(sent)) return sent;
          host.mark_layout_dirty();
        }
        continue;
      }
    }
    // Repairs frames whose inputs did not change but whose styles on the host no longer match what
    // was last written.
    if (frame.geometry_input.present() && frame_styles_stale(frame, host, node)) {
      const CoreStatus status = write_frame_styles(frame, host, node, frame_style_values(frame));
      if (!is_success(status)) return status;
    }
  }
  return CoreStatus::Success;
}

// The rectangles of one container's columns, by column index, and the
// detail column's when one opens.
struct ContainerColumns {
  std::map<std::uint8_t, ColumnInput> columns;
  std::optional<ColumnInput> detail;
};

// A hidden or zero-width column gives a default input. Others carry tag 0, so they fix the offset
// and width but not the height.
ColumnInput column_rectangle(const NavigationColumn& column) {
  if (column.width == 0 || !column.shown) return ColumnInput{};
  return ColumnInput{0, 0, points_to_sixty_fourths(column.start),
                     points_to_sixty_fourths(column.width)};
}

ContainerColumns lay_out_columns(const SplitRouteTable& table, const RouterState& router,
                                 const std::vector<ProjectedEntry>& entries,
                                 const SplitViewport& viewport, const SplitContainerFacts& facts) {
  RouterView view;
  view.selected_tab = router.tab;
  for (const Tab& tab : router.tabs) view.tabs.push_back({tab.name, tab.stack.size()});
  std::vector<ColumnEntry> column_entries;
  for (const ProjectedEntry& e : entries)
    column_entries.push_back({e.presented, e.entry, e.route, e.column});
  std::vector<SplitRule> rules;
  for (const SplitColumnSpec& spec : table.specs)
    rules.push_back({spec.route, spec.preferred, spec.minimum});
  ViewportClass v;
  v.fold_present = viewport.fold_present;
  v.fold_start = viewport.fold_start;
  v.fold_width = viewport.fold_length;
  v.viewport_width = viewport.width;
  v.rules_forced = viewport.all_columns;
  v.compact = viewport.compact_flag;
  ColumnContainer container;
  // A container whose block size is under 64 does not count as measured, and the viewport's width
  // stands in for its own.
  container.total_width = facts.block_size >= 64 ? facts.width : viewport.width;
  container.right_to_left = facts.right_to_left;
  container.extra_allowed = true;
  const ColumnSelection selection =
      select_visible_columns(view, column_entries, rules, v, container);

  ContainerColumns out;
  for (const NavigationColumn& column : selection.columns) {
    // The extra column is kept out of the indexed map, so entries cannot land in it; it goes to
    // the placeholder instead.
    if (selection.extra && column.index == selection.extra_index)
      out.detail = column_rectangle(column);
    else
      out.columns[column.index] = column_rectangle(column);
  }
  return out;
}

}  // namespace

std::int32_t points_to_sixty_fourths(std::uint32_t points) {
  // 2^25 points times 64 would be 2^31, one past the int32 maximum, so it saturates. The largest
  // value converted exactly is 33554431, giving 2147483584.
  if (points >= (1u << 25)) return 2147483647;
  return static_cast<std::int32_t>(points * 64);
}

// Applies changes in order to a by-node index of the declarations. A change to an unknown node
// appends a blank declaration first, and an attribute or property set without text clears its
// field.
std::vector<SplitDeclaration> merge_split_declarations(
    std::vector<SplitDeclaration> declarations, const std::vector<SplitSceneChange>& changes) {
  std::map<FrameNode, std::size_t> index;
  for (std::size_t i = 0; i < declarations.size(); ++i) index[declarations[i].node] = i;
  for (const SplitSceneChange& change : changes) {
    auto [at, added] = index.try_emplace(change.node, declarations.size());
    // The index entry was made with the size before this append, so it already names the new
    // element. The reference below is taken only afterwards, because push_back may move the
    // vector.
    if (added) declarations.push_back(SplitDeclaration{change.node, {}, false, false, {}});
    SplitDeclaration& d = declarations[at->second];
    switch (change.kind) {
      case SplitSceneChange::Kind::NodeRemoved:
        // A removed node is blanked, not erased: erasing would shift the positions held in the
        // index. A later change can fill it in again.
        d = SplitDeclaration{change.node, {}, false, false, {}};
        break;
      case SplitSceneChange::Kind::AttributeSet:
        if (change.which == kEntryChild)
          d.entry = change.text ? read_entry_id(*change.text) : std::nullopt;
        else if (change.which == kContainerChild)
          d.container = change.text.has_value();
        break;
      case SplitSceneChange::Kind::PropertyChanged:
        if (change.which == kPresentationProperty)
          d.presentation = change.text;
        else if (change.which == kPlaceholderProperty)
          d.placeholder = change.text && *change.text == "placeholder";
        break;
    }
  }
  return declarations;
}

CoreStatus settle_route_splits(const SplitRouteTable* table, SplitState& state,
                               const Value* router_value, SplitSettleHost& host,
                               const SplitViewport& viewport) {
  std::erase_if(state.split_frames, [&](const auto& item) { return !host.node_live(item.first); });
  if (const CoreStatus status = resettle_frames(state, host); !is_success(status)) return status;

  if (!table) return CoreStatus::Success;
  const auto router = host.router(router_value);
  if (!router) return CoreStatus::Success;

  const std::vector<SplitDeclaration> scene =
      merge_split_declarations(host.declarations(), host.changes());

  // Rebuilt from nothing on each pass, so an override ends when its declaration goes. If two nodes
  // declare the same entry, the later one wins; unknown presentation names add none.
  PresentationOverrides overrides;
  for (const SplitDeclaration& d : scene)
    if (d.entry && d.presentation)
      if (const auto kind = presentation_named(*d.presentation)) overrides[*d.entry] = *kind;
  state.presentation_overrides = std::move(overrides);

  const std::vector<ProjectedEntry> entries =
      project_router(*table, *router, viewport, &*state.presentation_overrides);
  keep_presented_roots(state.presented_entries, entries);

  std::set<FrameNode> containers;
  for (const SplitDeclaration& d : scene)
    if (d.container) containers.insert(d.node);
  if (containers.empty()) return CoreStatus::Success;
  // Finds the nearest container above a node, starting at its parent, so a container is never its
  // own. The hop limit of 1048576 ends the walk should the parent chain loop.
  const auto container_of = [&](FrameNode node) -> std::optional<FrameNode> {
    std::optional<FrameNode> at = host.parent(node);
    for (std::size_t hops = 0; at && hops < 1u << 20; ++hops) {
      if (containers.contains(*at)) return at;
      at = host.parent(*at);
    }
    return std::nullopt;
  };
  // Points into scene, which must therefore stay unmodified until both placement loops are done.
  struct Placed {
    const SplitDeclaration* declaration;
    FrameNode container;
  };
  std::vector<Placed> placed;
  for (const SplitDeclaration& d : scene)
    if (d.entry || d.placeholder)
      if (const auto container = container_of(d.node)) placed.push_back({&d, *container});
  if (placed.empty()) return CoreStatus::Success;

  std::map<std::uint64_t, std::size_t> by_entry;
  for (std::size_t i = 0; i < entries.size(); ++i) by_entry.try_emplace(entries[i].entry, i);
  std::map<FrameNode, SplitContainerFacts> facts;
  std::map<FrameNode, ContainerColumns> columns;
  // Lays a container out on first use and caches the result together with its facts. References
  // stay valid as more containers are added, because std::map does not move its elements.
  const auto columns_of = [&](FrameNode container) -> const ContainerColumns& {
    auto at = columns.find(container);
    if (at == columns.end()) {
      facts[container] = host.container(container);
      at = columns
               .emplace(container,
                        lay_out_columns(*table, *router, entries, viewport, facts[container]))
               .first;
    }
    return at->second;
  };
  // Index of the selected tab's first entry, relying on entries following the tabs' stacks in
  // order. With stacks of 2 and 3 and the second tab selected it is 2, so entries 2 to 4 are in
  // the tab. No matching tab gives entries.size().
  const std::size_t selected_first = [&] {
    std::size_t first = 0;
    for (const Tab& tab : router->tabs) {
      if (tab.name == router->tab) return first;
      first += tab.stack.size();
    }
    return entries.size();
  }();
  const auto in_selected = [&](std::size_t i) {
    for (const Tab& tab : router->tabs)
      if (tab.name == router->tab)
        return i >= selected_first && i < selected_first + tab.stack.size();
    return false;
  };

  // Chooses an entry's rectangle: presented entries take the size stored for their root entry,
  // others the column they fall in. Anything without a place, such as an entry in an unselected
  // tab, gets a default input.
  const auto entry_input = [&](std::size_t i, FrameNode container) -> ColumnInput {
    const ProjectedEntry& e = entries[i];
    if (e.presented) {
      const auto at = state.presented_entries.find(e.root_entry);
      if (at == state.presented_entries.end()) return ColumnInput{};
      // The pair is width, then height. A fit-content modal drops the height and uses tag 0, so
      // its block size is left open. Routes are numbered from 1 here, with 0 meaning none, hence
      // the subtraction.
      const auto [first, second] = at->second;
      const bool fit = e.presentation == PresentationKind::Modal && e.route != 0 &&
                       has_word(table->routes[e.route - 1].size_text, "fit-content");
      if (fit) return ColumnInput{0, 0, 0, static_cast<std::int32_t>(first)};
      return ColumnInput{1, second, 0, static_cast<std::int32_t>(first)};
    }
    if (!in_selected(i)) return ColumnInput{};
    const ContainerColumns& laid = columns_of(container);
    // Columns past the third share it: an entry in column 5 reads column 2.
    const auto at = laid.columns.find(std::min<std::uint8_t>(e.column, 2));
    return at == laid.columns.end() ? ColumnInput{} : at->second;
  };

  for (const Placed& p : placed) {
    const SplitDeclaration& d = *p.declaration;
    if (!d.entry) continue;
    const auto at = by_entry.find(*d.entry);
    const ColumnInput input =
        at == by_entry.end() ? ColumnInput{} : entry_input(at->second, p.container);
    // Called for its side effect of filling facts. entry_input can return before laying the
    // container out, and the lookup below would then create default facts.
    columns_of(p.container);
    const SplitContainerFacts& container = facts[p.container];
    const bool measured = container.block_size >= 64;
    const CoreStatus status =
        update_split_frame(host, state.split_frames, d.node, input, measured ? 1 : 0,
                           measured ? static_cast<std::uint32_t>(container.block_size) : 0);
    if (!is_success(status)) return status;
  }
  // Runs after the entries, so a node that is both an entry and a placeholder ends up with the
  // placeholder's frame.
  for (const Placed& p : placed) {
    const SplitDeclaration& d = *p.declaration;
    if (!d.placeholder) continue;
    const ContainerColumns& laid = columns_of(p.container);
    // The value is 1 when the container has a detail column and 2 when it has none; it is written
    // only if the host holds something else.
    const FrameStyleValue shown{FrameStyleValue::Kind::Kind8, laid.detail ? 1 : 2};
    CoreStatus status = CoreStatus::Success;
    if (host.node_style_value(d.node, kPlaceholderStyle) != shown)
      status = host.set_node_style(d.node, kPlaceholderStyle, shown);
    if (!is_success(status)) return status;
    status = update_split_frame(host, state.split_frames, d.node,
                                laid.detail.value_or(ColumnInput{}), 0, 0);
    if (!is_success(status)) return status;
  }
  return CoreStatus::Success;
}

}  // namespace telso
