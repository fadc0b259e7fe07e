/*
 * Keeps two maps in step: each node's list of values, and for each value the number of times it
 * occurs across those lists. A count that falls to 0 is removed, so a missing count reads as 0. To
 * drop a node, call release_step until it answers true, then take_entry, which does not touch the
 * counts itself.
 */
#include "layout/tree/dependents.h"

#include "layout/tree/fragment_arena.h"

namespace telso {

void Dependents::add(NodeKey key, std::uint64_t value) {
  DependentsEntry* e = entries_.find(node_map_key(key));
  if (e == nullptr) {
    entries_.write(node_map_key(key), DependentsEntry{});
    e = entries_.find(node_map_key(key));
  }
  e->values.push_back(value);
  if (std::uint32_t* c = counts_.find(value)) {
    ++*c;
  } else {
    counts_.write(value, 1);
  }
}

void Dependents::set_fragment(NodeKey key, std::optional<FragmentId> fragment) {
  DependentsEntry* e = entries_.find(node_map_key(key));
  if (e == nullptr) {
    entries_.write(node_map_key(key), DependentsEntry{fragment, {}});
  } else {
    e->fragment = fragment;
  }
}

std::uint32_t Dependents::count(std::uint64_t value) const {
  const std::uint32_t* c = counts_.find(value);
  return c ? *c : 0;
}

std::optional<DependentsEntry> Dependents::replace(NodeKey key, std::optional<DependentsEntry> entry) {
  std::optional<DependentsEntry> taken = entries_.take(node_map_key(key));
  if (taken) {
    // The old list is counted out before the new one is counted in. A value in both with a count
    // of 1 is removed here and written back as 1 below.
    for (std::uint64_t v : taken->values) {
      std::uint32_t* c = counts_.find(v);
      if (c != nullptr && --*c == 0) counts_.take(v);
    }
  }
  if (entry) {
    for (std::uint64_t v : entry->values) {
      if (std::uint32_t* c = counts_.find(v)) {
        ++*c;
      } else {
        counts_.write(v, 1);
      }
    }
    entries_.write(node_map_key(key), std::move(*entry));
  }
  return taken;
}

bool Dependents::release_step(NodeKey key) {
  DependentsEntry* e = entries_.find(node_map_key(key));
  if (e == nullptr) return true;
  // A list of 130 values takes three calls, giving back 64, 64 and 2.
  for (int i = 0; i < 64; ++i) {
    if (e->values.empty()) return true;
    const std::uint64_t v = e->values.back();
    e->values.pop_back();
    std::uint32_t* c = counts_.find(v);
    if (c != nullptr && --*c == 0) counts_.take(v);
  }
  return e->values.empty();
}

void Dependents::take_entry(PageStore& store, NodeKey key) {
  auto taken = entries_.take(node_map_key(key));
  if (taken && taken->fragment) release_fragment(store, *taken->fragment);
}

}  // namespace telso
