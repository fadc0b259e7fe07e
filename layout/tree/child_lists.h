// The operations that build, edit and copy child lists: binding to a page
// store, appending, writing and shifting entries with copy on write of
// shared chunks, and taking a prefix that shares whole chunks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "layout/api/child_list.h"
#include "layout/api/tree_view.h"
#include "layout/tree/page_store.h"

namespace telso {

// Makes the list holding: an inline list retains each entry; a chunked list
// binds each chunk, first copying any chunk bound to another store.
void child_list_bind(ChildList& list, const std::shared_ptr<PageStore>& store);
// After binding at commit: the references the list took belong to the
// fragment's arena slot from here on.
void child_list_release_to_slot(ChildList& list);

// What the list of a stored fragment holds, queued when the fragment goes:
// an inline entry as one fragment release each, a chunk or chunk array as
// one child-list record.
void queue_slot_children(RetirementQueue& queue, ChildList& list);

// Sizes the chunks a builder's list makes.
void child_list_expect(ChildList& list, std::uint16_t expected);

// Appends an entry whose fragment the caller has retained. An empty list
// becomes a one-chunk list; a full inline list moves into a chunk.
void child_list_push(ChildList& list, const std::shared_ptr<PageStore>& store, ChildEntry entry);
// What builders use: the first four entries stay inline, in a holding list
// that names the store; the fifth moves them into a chunk.
void child_list_append(ChildList& list, const std::shared_ptr<PageStore>& store, ChildEntry entry);

// Replaces the entry at `position`, retaining the new fragment and
// releasing the old one; a shared chunk is copied first.
void child_list_write(ChildList& list, const std::shared_ptr<PageStore>& store,
                      std::uint32_t position, ChildEntry entry);

// A new holding list of the first `count` entries; whole chunks are shared
// with the source.
ChildList child_list_prefix(const ChildList& source, const std::shared_ptr<PageStore>& store,
                            std::uint32_t count);

// Adds `delta` to the y offset of every entry from `position` on,
// saturating.
void child_list_shift_from(ChildList& list, const std::shared_ptr<PageStore>& store,
                           std::uint32_t position, std::int32_t delta);

// The placements of a node's previous fragment, when its children can be
// placed as they were: the node has not changed since, the fragment is not
// marked unshaped, the child count is the same, and the question differs at
// most in its definite block availability and its fixed block size.
struct ReusedPlacements {
  NodeKey node;
  SpaceId space = 0;
  ChildList children;  // an unheld copy of the previous fragment's list
};
std::optional<ReusedPlacements> reuse_child_placements(const PageStore& store, FragmentId previous,
                                                       TreeView& tree, NodeKey node,
                                                       SpaceId question);

void child_chunk_bind(const std::shared_ptr<PageStore>& store, ChildChunk& chunk);
void make_chunk_list_unique(std::shared_ptr<ChunkArray>& chunks);

}  // namespace telso
