// The node layout cache: for every node, the fragments its solver answered
// to recent layout questions and the extents it answered to recent size
// questions, each keyed by context kind, masked question and the node's
// `changed_turn`, most recent first.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "layout/api/ids.h"
#include "layout/tree/answer_log_record.h"
#include "layout/tree/page_store.h"
#include "layout/tree/paged_map.h"

namespace telso {

struct CachedFragment {
  static constexpr std::uint8_t kEmpty = 255;
  Epoch epoch = 0;
  SpaceId space = 0;
  FragmentId fragment = 0;  // one reference held
  std::uint8_t kind = kEmpty;
  bool empty() const { return kind == kEmpty; }
  bool matches(std::uint8_t k, SpaceId s, Epoch e) const {
    return kind == k && space == s && epoch == e;
  }
};

struct SizeSlot {
  bool vacant = true;
  std::uint8_t kind = 0;
  SizeQuery query;
  std::int32_t min_content = 0;
  std::int32_t max_content = 0;
};

// Two inline slots, and ten more once needed: queries without special
// sizing use inline 0, 1 and overflow 0, 1; with it, overflow 2 to 9.
struct SizeCache {
  std::array<SizeSlot, 2> inline_slots;
  std::unique_ptr<std::array<SizeSlot, 10>> overflow;
};

struct NodeCacheEntry {
  NodeKey node;
  CachedFragment a;  // most recent first-mode answer
  CachedFragment b;
  // Positions 0 and 1 continue the first-mode list; 2 to 5 are the whole
  // second-mode list.
  std::unique_ptr<std::array<CachedFragment, 6>> overflow;
  std::unique_ptr<SizeCache> sizes;
};

struct CachedAnswer {
  FragmentId fragment = 0;
  std::uint8_t side = 0;  // the fragment's solver byte
};

// Answers of the mode's list whose key matches; adds no reference.
std::optional<CachedAnswer> cached_fragment_for(const PageStore& store, const NodeCacheEntry& entry,
                                                std::uint8_t kind, bool second_mode, SpaceId space,
                                                Epoch epoch);
std::optional<SizeExtents> cached_sizes_for(std::uint8_t kind, const SizeQuery& query,
                                            const SizeCache* sizes);

struct StoredFragment {
  std::uint8_t side = 0;
  UnshapedMark mark;
};
// Places the answer first in its mode's list, taking one reference on the
// fragment and giving back the caller's space reference. A marked fragment
// is not stored. "unknown fragment" for an unknown id; a fragment of
// another node or question stops.
StoredFragment store_fragment_answer(PageStore& store, NodeCacheEntry& entry, std::uint8_t kind,
                                     bool second_mode, FragmentId fragment, SpaceId space,
                                     Epoch epoch, bool purge);
// The answer of a frame that could not shape its text: a marked copy
// replaces the fragment (whose reference is released) unless it is marked
// already; the caller's space reference is given back. Answers the id the
// caller now holds.
FragmentId commit_marked_fragment(PageStore& store, FragmentId fragment, SpaceId space, Epoch epoch,
                                  std::uint64_t mark);
void store_size_answer(NodeCacheEntry& entry, std::uint8_t kind, const SizeQuery& query,
                       std::int32_t min_content, std::int32_t max_content);
// Empties every fragment and size slot older than `epoch`.
void epoch_purge(PageStore& store, NodeCacheEntry& entry, Epoch epoch);

class NodeLayoutCache {
 public:
  NodeCacheEntry* find(NodeKey node) { return map_.find(node_map_key(node)); }
  const NodeCacheEntry* find(NodeKey node) const { return map_.find(node_map_key(node)); }
  // Creates the node's entry on first need.
  NodeCacheEntry& entry(NodeKey node);
  // Takes the node's entry out, releasing every fragment it holds.
  void evict(PageStore& store, NodeKey node);
  std::uint64_t live() const { return map_.live(); }

 private:
  PagedMap<NodeCacheEntry> map_;
};

}  // namespace telso
