// The dependents of each node (values other nodes' layouts recorded
// against it) with the count of every value, released in bounded steps when
// the node goes away.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "layout/api/ids.h"
#include "layout/tree/page_store.h"
#include "layout/tree/paged_map.h"

namespace telso {

struct DependentsEntry {
  // The entry holds one reference on this fragment.
  std::optional<FragmentId> fragment;
  std::vector<std::uint64_t> values;
};

class Dependents {
 public:
  // Adds a value to the node's list and one to the value's count.
  void add(NodeKey key, std::uint64_t value);
  // Makes the node's entry, holding `fragment`'s reference (the caller's).
  void set_fragment(NodeKey key, std::optional<FragmentId> fragment);
  const DependentsEntry* find(NodeKey key) const { return entries_.find(node_map_key(key)); }
  std::uint32_t count(std::uint64_t value) const;
  std::uint64_t live_entries() const { return entries_.live(); }
  std::uint64_t counted_values() const { return counts_.live(); }
  std::uint64_t count_pages() const { return counts_.page_count(); }

  // Puts `entry` (or nothing) in place of the node's entry, moving the
  // counts of both lists; answers the entry taken out, whose fragment
  // reference goes with it.
  std::optional<DependentsEntry> replace(NodeKey key, std::optional<DependentsEntry> entry);

  // Gives back up to 64 of the node's values; true when its list is empty
  // (or it has no entry).
  bool release_step(NodeKey key);
  // Takes the emptied entry out and releases its fragment reference.
  void take_entry(PageStore& store, NodeKey key);

 private:
  PagedMap<DependentsEntry> entries_;
  PagedMap<std::uint32_t> counts_;
};

}  // namespace telso
