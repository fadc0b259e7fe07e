/*
 * Serves and stores a node's remembered fragments and extents in short lists ordered by last
 * store; a lookup scans from the newest answer and leaves the order alone. A store puts its answer
 * at the front, replacing one with the same key or pushing the oldest out. Each occupied fragment
 * slot owns one reference, and copying a slot moves that reference without counting it, so the
 * slot copied from must be overwritten or dropped. Destroying an entry releases nothing: fragments
 * are given back by a store, `epoch_purge` or `evict`.
 */
#include "layout/tree/node_cache.h"

#include <string>
#include <utility>

#include "layout/tree/fragment_arena.h"
#include "support/check.h"

namespace telso {

namespace {

const Fragment& live_fragment(const PageState& state, FragmentId id) {
  const FragmentSlot* slot = state.fragments.find(id);
  support::expect(slot != nullptr, "unknown fragment");
  return slot->fragment;
}

void expect_equal(std::uint64_t left, std::uint64_t right, const char* what) {
  if (left != right) {
    support::fatal(std::string("assertion `left == right` failed: ") + what +
                   "\n  left: " + std::to_string(left) + "\n right: " + std::to_string(right));
  }
}

// Clearing the slot after the release makes a second call on it do nothing, so the reference is
// given back once.
void release_slot(PageState& state, CachedFragment& slot) {
  if (slot.empty()) return;
  release_fragment(state, slot.fragment);
  slot = CachedFragment{};
}

// A vacant slot still has kind 0 and a default query, so without the `vacant` test it could answer
// a kind 0 question with zero extents.
bool size_matches(const SizeSlot& slot, std::uint8_t kind, const SizeQuery& q) {
  return !slot.vacant && slot.kind == kind && slot.query == q;
}

// The list a query belongs to, as pointers into the cache, most recent
// first.
struct SizeList {
  std::array<SizeSlot*, 8> slots{};
  std::size_t length = 0;
};
// With `special` set, `cache.overflow` must already exist, as it is dereferenced untested:
// `cached_sizes_for` returns early without it and `store_size_answer` allocates it first.
SizeList size_list(SizeCache& cache, bool special) {
  SizeList list;
  if (special) {
    for (std::size_t i = 2; i < 10; ++i) list.slots[list.length++] = &(*cache.overflow)[i];
    return list;
  }
  list.slots[list.length++] = &cache.inline_slots[0];
  list.slots[list.length++] = &cache.inline_slots[1];
  if (cache.overflow) {
    list.slots[list.length++] = &(*cache.overflow)[0];
    list.slots[list.length++] = &(*cache.overflow)[1];
  }
  return list;
}

}  // namespace

std::optional<CachedAnswer> cached_fragment_for(const PageStore& store, const NodeCacheEntry& entry,
                                                std::uint8_t kind, bool second_mode, SpaceId space,
                                                Epoch epoch) {
  const CachedFragment* found = nullptr;
  if (!second_mode) {
    if (entry.a.matches(kind, space, epoch)) {
      found = &entry.a;
    } else if (entry.b.matches(kind, space, epoch)) {
      found = &entry.b;
    } else if (entry.overflow) {
      for (std::size_t i = 0; i < 2 && !found; ++i)
        if ((*entry.overflow)[i].matches(kind, space, epoch)) found = &(*entry.overflow)[i];
    }
  } else if (entry.overflow) {
    for (std::size_t i = 2; i < 6 && !found; ++i)
      if ((*entry.overflow)[i].matches(kind, space, epoch)) found = &(*entry.overflow)[i];
  }
  if (!found) return std::nullopt;
  auto state = store.borrow();
  return CachedAnswer{found->fragment, live_fragment(*state, found->fragment).solver_byte};
}

std::optional<SizeExtents> cached_sizes_for(std::uint8_t kind, const SizeQuery& query,
                                            const SizeCache* sizes) {
  if (!sizes) return std::nullopt;
  const bool special = query.special_sizing.has_value();
  if (special && !sizes->overflow) return std::nullopt;
  SizeList list = size_list(const_cast<SizeCache&>(*sizes), special);
  for (std::size_t i = 0; i < list.length; ++i) {
    if (size_matches(*list.slots[i], kind, query))
      return SizeExtents{list.slots[i]->min_content, list.slots[i]->max_content};
  }
  return std::nullopt;
}

StoredFragment store_fragment_answer(PageStore& store, NodeCacheEntry& entry, std::uint8_t kind,
                                     bool second_mode, FragmentId fragment, SpaceId space,
                                     Epoch epoch, bool purge) {
  // `epoch_purge` borrows the store for itself, so it has to finish before the borrow below is
  // taken.
  if (purge && epoch != 0) epoch_purge(store, entry, epoch);
  auto state = store.borrow_mut();
  const Fragment& f = live_fragment(*state, fragment);
  expect_equal(node_map_key(f.node), node_map_key(entry.node), "fragment of the entry's node");
  expect_equal(f.space, space, "fragment answers the slot's space");
  expect_equal(f.changed_turn, epoch, "fragment answers the slot's epoch");
  const StoredFragment answer{f.solver_byte, f.unshaped};
  release_space(*state, space);
  if (f.unshaped.flag == 1) return answer;
  // The new reference is taken before an old slot is released, so storing the fragment a slot
  // already holds cannot drop its last reference.
  retain_fragment(*state, fragment);
  const CachedFragment fresh{epoch, space, fragment, kind};

  if (second_mode) {
    if (!entry.overflow) entry.overflow = std::make_unique<std::array<CachedFragment, 6>>();
    auto& list = *entry.overflow;
    // Position 5 needs no test of its own, because a match there and an eviction of the oldest
    // answer both give up that slot. A match at 4 moves 3 to 4 and 2 to 3, and leaves 5 alone.
    std::size_t at = 5;
    for (std::size_t i = 2; i < 5; ++i) {
      if (list[i].matches(kind, space, epoch)) {
        at = i;
        break;
      }
    }
    release_slot(*state, list[at]);
    for (std::size_t i = at; i > 2; --i) list[i] = list[i - 1];
    list[2] = fresh;
    return answer;
  }

  if (entry.a.matches(kind, space, epoch)) {
    release_slot(*state, entry.a);
    entry.a = fresh;
  } else if (entry.b.empty() && !entry.overflow) {
    entry.b = entry.a;
    entry.a = fresh;
  } else if (entry.b.matches(kind, space, epoch)) {
    // With a = X and b = Y, a new answer for Y's key ends in a and X in b; the swap brings the old
    // Y to a, where it is released.
    std::swap(entry.a, entry.b);
    release_slot(*state, entry.a);
    entry.a = fresh;
  } else if (entry.overflow) {
    // With a = A, b = B and the list holding C, D, storing E drops D and leaves the order E, A, B,
    // C. Had E matched C, C would go and D would stay at position 1.
    auto& list = *entry.overflow;
    CachedFragment dropped;
    if (list[0].matches(kind, space, epoch)) {
      dropped = list[0];
    } else {
      dropped = list[1];
      list[1] = list[0];
    }
    list[0] = entry.b;
    entry.b = entry.a;
    entry.a = fresh;
    release_slot(*state, dropped);
  } else {
    entry.overflow = std::make_unique<std::array<CachedFragment, 6>>();
    (*entry.overflow)[0] = entry.b;
    entry.b = entry.a;
    entry.a = fresh;
  }
  return answer;
}

FragmentId commit_marked_fragment(PageStore& store, FragmentId fragment, SpaceId space, Epoch epoch,
                                  std::uint64_t mark) {
  Fragment copy;
  {
    auto state = store.borrow_mut();
    const Fragment& f = live_fragment(*state, fragment);
    expect_equal(f.space, space, "fragment answers the slot's space");
    expect_equal(f.changed_turn, epoch, "fragment answers the slot's epoch");
    release_space(*state, space);
    if (f.unshaped.flag == 1) return fragment;
    // Copied while the borrow lasts; the block then ends it before `commit_fragment` and
    // `release_fragment` are given the store itself.
    copy = clone_fragment(f);
  }
  copy.unshaped = {1, mark};
  const FragmentId marked = commit_fragment(store, std::move(copy));
  release_fragment(store, fragment);
  return marked;
}

void store_size_answer(NodeCacheEntry& entry, std::uint8_t kind, const SizeQuery& query,
                       std::int32_t min_content, std::int32_t max_content) {
  if (!entry.sizes) entry.sizes = std::make_unique<SizeCache>();
  SizeCache& cache = *entry.sizes;
  const bool special = query.special_sizing.has_value();
  auto taken_by_other = [&](const SizeSlot& s) {
    return !s.vacant && !size_matches(s, kind, query);
  };
  // One inline slot that is vacant or holds this very question is enough to avoid the allocation.
  // When both hold other questions, A and B, storing C leaves C and A inline and moves B to
  // overflow 0.
  if (!cache.overflow && (special || (taken_by_other(cache.inline_slots[0]) &&
                                      taken_by_other(cache.inline_slots[1])))) {
    cache.overflow = std::make_unique<std::array<SizeSlot, 10>>();
  }
  SizeList list = size_list(cache, special);
  std::size_t at = list.length - 1;
  for (std::size_t i = 0; i < list.length; ++i) {
    if (size_matches(*list.slots[i], kind, query)) {
      at = i;
      break;
    }
  }
  for (std::size_t i = at; i > 0; --i) *list.slots[i] = *list.slots[i - 1];
  *list.slots[0] = SizeSlot{false, kind, query, min_content, max_content};
}

void epoch_purge(PageStore& store, NodeCacheEntry& entry, Epoch epoch) {
  auto state = store.borrow_mut();
  auto purge = [&](CachedFragment& slot) {
    // Slots of `epoch` itself or newer stay. The size slots further down are merely reset, with
    // nothing to release.
    if (!slot.empty() && slot.epoch < epoch) release_slot(*state, slot);
  };
  purge(entry.a);
  purge(entry.b);
  if (entry.overflow)
    for (CachedFragment& slot : *entry.overflow) purge(slot);
  if (entry.sizes) {
    auto vacate = [&](SizeSlot& slot) {
      if (!slot.vacant && slot.query.epoch < epoch) slot = SizeSlot{};
    };
    for (SizeSlot& slot : entry.sizes->inline_slots) vacate(slot);
    if (entry.sizes->overflow)
      for (SizeSlot& slot : *entry.sizes->overflow) vacate(slot);
  }
}

NodeCacheEntry& NodeLayoutCache::entry(NodeKey node) {
  if (NodeCacheEntry* found = find(node)) return *found;
  NodeCacheEntry fresh;
  fresh.node = node;
  map_.write(node_map_key(node), std::move(fresh));
  return *find(node);
}

void NodeLayoutCache::evict(PageStore& store, NodeKey node) {
  // The entry leaves the map before its fragments are released, and its size slots are freed with
  // `taken` on return.
  std::optional<NodeCacheEntry> taken = map_.take(node_map_key(node));
  if (!taken) return;
  auto state = store.borrow_mut();
  release_slot(*state, taken->a);
  release_slot(*state, taken->b);
  if (taken->overflow)
    for (CachedFragment& slot : *taken->overflow) release_slot(*state, slot);
}

}  // namespace telso
