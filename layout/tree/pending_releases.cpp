// The pending-release list: the fragment trees of nodes that stopped being
// layout roots, walked and given back a step at a time.
#include <algorithm>
#include <utility>

#include "layout/tree/fragment_arena.h"
#include "layout/tree/layout_store.h"
#include "support/check.h"

namespace telso {

namespace {

constexpr std::size_t kChildrenPerStep = 32;

// A child whose change was absorbed is shown by the newer fragment its
// dependents entry records.
void queue_walk(LayoutStore& store, FragmentId child) {
  const NodeKey owner = fragment_read(*store.pages, child)->node;
  if (const DependentsEntry* e = store.dependents.find(owner); e && e->fragment)
    child = *e->fragment;
  store.pending_releases.push_back({PendingRelease::Kind::WalkFragment, child, nullptr, 0});
}

}  // namespace

void queue_fragment_release(LayoutStore& store, FragmentId fragment) {
  retain_fragment(*store.pages->borrow_mut(), fragment);
  // Popped last first: the walk runs before the reference is given back.
  store.pending_releases.push_back({PendingRelease::Kind::ReleaseFragment, fragment, nullptr, 0});
  store.pending_releases.push_back({PendingRelease::Kind::WalkFragment, fragment, nullptr, 0});
}

bool undo_log_pop(LayoutStore& store, bool walk) {
  if (store.pending_releases.empty()) return false;
  PendingRelease item = std::move(store.pending_releases.back());
  store.pending_releases.pop_back();
  if (item.kind == PendingRelease::Kind::ReleaseFragment) {
    release_fragment(*store.pages, item.fragment);
    return true;
  }
  if (!walk) return true;
  if (item.kind == PendingRelease::Kind::WalkFragment) {
    const std::shared_ptr<const Fragment> f = fragment_read(*store.pages, item.fragment);
    store.notes.push_back(
        {f->node.index, f->node.generation, static_cast<std::uint32_t>(f->solver_values[2])});
    const std::vector<ChildEntry> entries = f->children.entries();
    if (entries.size() <= ChildList::kInlineCapacity) {
      for (const ChildEntry& e : entries) queue_walk(store, e.fragment);
      return true;
    }
    auto ids = std::make_shared<std::vector<FragmentId>>();
    ids->reserve(entries.size());
    for (const ChildEntry& e : entries) ids->push_back(e.fragment);
    const std::size_t count = ids->size();
    store.pending_releases.push_back({PendingRelease::Kind::ChildList, 0, std::move(ids), count});
    return true;
  }
  support::expect(item.kind == PendingRelease::Kind::ChildList && item.count > 0,
                  "a queued list has a chunk");
  const std::size_t from = item.count - std::min(item.count, kChildrenPerStep);
  const std::shared_ptr<const std::vector<FragmentId>> ids = item.children;
  const std::size_t to = item.count;
  if (from > 0) {
    item.count = from;
    store.pending_releases.push_back(std::move(item));
  }
  for (std::size_t i = to; i > from; --i) queue_walk(store, (*ids)[i - 1]);
  return true;
}

}  // namespace telso
