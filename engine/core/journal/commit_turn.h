// commit_turn: turns a settled turn's logs into the next version of the
// published tree state, on copies of the scene delta and the child lists,
// and the node-slot and handle-pair operations it needs.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/core/core_state.h"
#include "engine/core/journal/scene_records.h"
#include "engine/core/splices/child_list_state.h"
#include "support/result.h"

namespace telso {

// What a changed node's entry in the change set says changed.
inline constexpr std::uint32_t kChangedRecord = 1;
inline constexpr std::uint32_t kChangedPlacement = 2;

// The pools the published records and the nodes' extras live in.
struct CommitPools {
  PoolRef<SceneNodeRecord> nodes;
  PoolRef<ScenePresence> presence;
  PoolRef<ChildListState> lists;
  PoolRef<StyleExtras> extras;
  PoolRef<KeyedEntryRecord> keyed;
};

struct CommitResult {
  bool changed = false;  // the copies differ from the live records
  SceneChangeSet changes;
};

// Applies the turn's splice batches (beyond the checkpoint) to `lists` and
// `scene`, checks and journals every node the turn's change records name,
// releases removed nodes and rebuilds the published records of every
// touched node. Everything outside the two copies is journalled, so the
// turn's undo restores it. 24, 25, 30, 31 and 32 as the steps say; the
// codes of the splices and the columns pass through.
support::Result<CommitResult, CoreStatus> commit_turn(CoreState& core,
                                                      const DemandCheckpoint& checkpoint,
                                                      std::uint64_t turn, SceneDelta& scene,
                                                      ChildLists& lists, CommitPools& pools);

// Adds a committed turn's changes to what publication has not taken yet.
void append_scene_changes(SceneChangeSet& into, SceneChangeSet turn);
// What committed turns changed since the last call; taking it empties the
// core's change records.
SceneChangeSet take_scene_changes(CoreState& core);

// A clone of the parent's list state, or none.
std::optional<ChildListState> lookup_list_state(const ChildLists& lists, std::uint32_t parent);

// The node's handle pair, journalled: a vacant record takes the generation
// and the handles, a record of the same generation takes the handles; 31 for
// another generation, 24 for an index of 65,536 or more.
CoreStatus set_handle_pair(CoreState& core, CoreId node, std::shared_ptr<const Typed> primary,
                           std::shared_ptr<const Typed> extras);
const HandlePair* handle_pair_of(const CoreState& core, std::uint32_t index);

// Whether the live child lists or the live node column hold the node.
bool node_was_published(const CoreState& core, CoreId node);

// Frees a live slot, journalled: a published node's slot waits in the
// retired queue with the turn number, another is free at once, a slot whose
// generation is exhausted is vacant for good. 31 for a slot that is not live
// with this generation.
CoreStatus release_node_slot(CoreState& core, CoreId node, bool published, std::uint64_t turn);
const NodeSlot* node_slot_of(const CoreState& core, std::uint32_t index);
// Makes a slot live with `generation` for a node the store made there,
// journalled: a slot waiting in the retired queue or on the free list is
// taken out of it first, so the lists name only slots that wait.
CoreStatus take_node_slot(CoreState& core, std::uint32_t index, std::uint32_t generation);

}  // namespace telso
