/*
 * Patches a copy of the previous fragment's child list, swapping in newer fragments at changed
 * positions while keeping each child's offset. A first call checks that the old list still
 * applies; later calls resume from the state parked in the request. Any mismatch yields None and
 * drops the partial list.
 */
#include "layout/tree/placements.h"

#include <algorithm>

#include "layout/tree/child_lists.h"
#include "layout/tree/fragment_arena.h"
#include "support/check.h"

namespace telso {
namespace {

using Kind = RefreshedPlacements::Kind;
// Costs are per changed position, and a chunk is 32 positions (i >> 5). A fully changed chunk
// costs 5 + 31 = 36, so a budget of 256 covers seven (252) and stops at the eighth.
constexpr std::uint32_t kSameChunkCost = 1;
constexpr std::uint32_t kOtherChunkCost = 5;

const Fragment& fragment_of(const PageState& state, FragmentId id) {
  const FragmentSlot* slot = state.fragments.find(id);
  support::expect(slot != nullptr, "unknown fragment");
  return slot->fragment;
}

std::unique_ptr<Placements> start_refresh(const std::shared_ptr<PageStore>& store, TreeView& tree,
                                          PlacementSources& sources,
                                          const PlacementRefresh& request) {
  if (request.rebuild || !request.start) return nullptr;
  const auto kept = sources.kept_answer(request.node);
  if (!kept || kept->fragment != request.previous || kept->epoch != request.epoch) return nullptr;
  ChildList previous_list;
  std::uint32_t previous_count = 0;
  {
    const auto state = store->borrow();
    const Fragment& previous = fragment_of(*state, request.previous);
    if (previous.space != request.space) return nullptr;
    previous_list = previous.children.unheld_copy();
    previous_count = previous_list.size();
  }
  const auto n = static_cast<std::uint32_t>(tree.node_children(request.node).size());
  auto placements = std::make_unique<Placements>();
  // With an equal child count the whole list is kept for patching. Otherwise only the part before
  // `start` survives: 10 children grown to 12 with start 4 leaves 4 entries.
  placements->list =
      n == previous_count
          ? std::move(previous_list)
          : child_list_prefix(previous_list, store, std::min(*request.start, previous_count));
  placements->first = std::min(*request.start, n);
  placements->end = std::min(request.end, n);
  placements->cursor = placements->first;
  return placements;
}

}  // namespace

RefreshedPlacements refresh_child_placements(const std::shared_ptr<PageStore>& store,
                                             TreeView& tree, PlacementSources& sources,
                                             PlacementRefresh& request) {
  // Moved out at once, so a None or Done result leaves nothing to resume.
  std::unique_ptr<Placements> p = std::move(request.placements);
  if (!p) p = start_refresh(store, tree, sources, request);
  if (!p) return {};
  std::uint32_t budget = PlacementRefresh::kBudget;
  std::optional<std::uint32_t> last_chunk;
  for (auto it = request.changed.lower_bound(p->cursor);
       it != request.changed.end() && *it < p->end; ++it) {
    const std::uint32_t i = *it;
    const std::uint32_t cost = last_chunk == (i >> 5) ? kSameChunkCost : kOtherChunkCost;
    if (cost > budget) {
      // Position i is not yet handled; lower_bound finds it again on the next call, where the full
      // budget always covers it.
      p->cursor = i;
      request.placements = std::move(p);
      return {Kind::Pending, {}};
    }
    budget -= cost;
    last_chunk = i >> 5;
    // Children beyond a shortened list are not placed yet: the solver
    // places them.
    if (i >= p->list.size()) continue;
    const ChildEntry entry = p->list.at(i);
    const auto children = tree.node_children(request.node);
    const NodeKey child = children[i];
    {
      const auto state = store->borrow();
      // Another node now sits at this position, so the old offsets cannot be trusted for it.
      if (fragment_of(*state, entry.fragment).node != child) return {};
    }
    // A pending answer wins over a kept one, which must match both question and epoch. With
    // neither, the old fragment stays.
    std::optional<FragmentId> fresh = sources.pending_fragment(child);
    if (!fresh) {
      const auto kept = sources.kept_answer(child);
      if (kept && kept->question == request.question && kept->epoch == request.epoch) {
        fresh = kept->fragment;
      }
    }
    if (fresh) child_list_write(p->list, store, i, {entry.x, entry.y, *fresh});
  }
  return {Kind::Done, std::move(p->list)};
}

}  // namespace telso
