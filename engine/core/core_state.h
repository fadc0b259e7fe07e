// CoreState: one session's engine core as the turn runner sees it, and the
// call context that turn bodies and contract handlers receive.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core-layout/layout_driver.h"
#include "engine/core/core_id.h"
#include "engine/core/core_status.h"
#include "engine/core/core_transaction.h"
#include "engine/core/delta_log.h"
#include "engine/core/directory.h"
#include "engine/core/layout_seam.h"
#include "engine/core/scene_change_set.h"
#include "engine/core/splice_batch.h"
#include "engine/core/type_tag.h"

namespace telso {

// The shared plan state: committed turns are counted inside it. Its rows and
// pooled entries belong to the plan-state owner.
struct PlanState {
  std::uint64_t turn_counter = 0;
};
struct PlanRows {};

// The copies a turn commits on: taken after the body, installed only when the
// commit reports a change.
struct PlanStateClone {
  std::shared_ptr<PlanState> state;
  std::shared_ptr<PlanRows> rows;
};

// One turn closed in the journal.
struct CoreJournalEntry {
  TurnScope scope;
  std::uint64_t sequence = 0;
  CoreStatus status = CoreStatus::Success;
};

struct CoreJournal {
  std::vector<CoreJournalEntry> entries;
  std::uint64_t reserved_end = 0;  // the sequence the last mark reserved
  std::uint64_t sequence = 0;      // a mark advances it by 3
  std::uint64_t marks = 0;
  std::uint64_t outcomes = 0;  // entries closed by record_turn_outcome; never above entries
  std::uint64_t mark_depth = 0;
  std::uint64_t committed_length = 0;
};

// One change record of a turn, naming a node: kinds 0-7 and 10 a presentation
// property of the node changed, 8 the node's primary record set, 9 replaced
// (keeping its extras), 11 the node removed. A record owns what it holds;
// truncating the list releases it.
struct ChangeRecord {
  std::uint8_t kind = 0;
  CoreId node;
  std::shared_ptr<const Typed> primary;  // kinds 8 and 9: the node's primary pooled record
  std::shared_ptr<const Typed> change;   // kinds 0-7 and 10: the change, as the commit reads it
};

// The per-turn logs the body, the demand phases and the layout flush append
// to and the commit consumes, in this order.
struct DemandState {
  std::vector<std::uint64_t> carried;  // moved whole to the core on commit
  std::vector<SpliceBatch> splice_batches;
  std::vector<ChangeRecord> records;
  std::vector<std::uint64_t> handles;  // pool handles the turn owns
  std::vector<std::uint64_t> emitted;  // appended to the core's outputs on commit
  std::vector<CoreId> touched;         // nodes whose scene entries the commit rebuilds
  DeltaLog delta_log;
  // The demand phase: 0 while the body runs, 1 and 2 in the two demand
  // phases.
  std::uint32_t phase_word = 0;
  // Non-zero: contract handlers may change layout input even during a demand
  // phase, and no turn may start. Saved and restored with the checkpoint.
  std::uint64_t phase_permit = 0;
  std::uint32_t aux = 0;  // saved and restored with the checkpoint
};

// Set at the start of every turn.
struct TurnRecord {
  std::uint64_t reserved_a = 0;
  std::uint64_t journal_position = 0;  // the sequence before the mark, plus one
  std::uint64_t reserved_b = 0;
  std::uint64_t mark_depth = 0;
  std::uint8_t flag = 0;
};

// What a body fills during one turn; replaced by an empty one at the start
// and end of every turn.
struct TurnBuffers {
  std::uint64_t installed = 0;
};

// One node slot: 0 retired and last in the queue, 1 retired with a
// successor, 2 vacant for good, 3 live, 4 free.
struct NodeSlot {
  enum class State : std::uint32_t { RetiredLast = 0, Retired = 1, Vacant = 2, Live = 3, Free = 4 };
  State state = State::Free;
  std::uint32_t link = 0;   // a retired slot's successor, or a free slot's next-present flag
  std::uint64_t value = 0;  // a retired slot's turn number, or the next free index
  std::uint32_t generation = 0;
  std::uint32_t pending = 0xFFFFFFFF;  // none
  std::uint32_t pending_count = 0;
};

// A present flag and an index.
struct SlotLink {
  bool present = false;
  std::uint32_t index = 0;
  friend bool operator==(const SlotLink&, const SlotLink&) = default;
};

struct NodeSlotTable {
  std::vector<std::array<NodeSlot, 64>> pages;
  SlotLink free;
  SlotLink retired_head;
  SlotLink retired_tail;
  std::uint32_t cursor = 0;
};

// What a turn slot's opener reads back: the status of the turn that last
// closed on the slot.
struct TurnSlotHolder {
  CoreStatus status = CoreStatus::Success;
};

// A turn slot: the scope it was opened with (kind 2 while free).
struct TurnSlot {
  TurnScope scope;
  std::uint32_t generation = 0;
  std::shared_ptr<TurnSlotHolder> holder;
  SlotLink next_free;
};

struct TurnSlotTable {
  std::vector<std::array<TurnSlot, 64>> pages;
  SlotLink free;
  std::uint64_t kind_one_owner = 0;
  std::uint64_t kind_zero_owner = 0;
  bool closed = false;
  std::uint32_t open_phase_zero = 0;
};

// The layout driver box: the shared typography cell, the driver (none when
// the plan links none, and then calls are skipped) and the sessions of
// replaced drivers still finishing their work.
struct CoreLayout {
  std::shared_ptr<TypographyCell> typography;
  std::unique_ptr<LayoutDriver> driver;
  std::vector<std::unique_ptr<RetiredLayoutSession>> retired;
};

// The core store's own parts: the node store in pages of 64 records and its
// slot allocator, the per-turn pending writes and their index, the splice
// groups, the roots of the node, children-list, keyed-record and
// demand-subscription directories, the demand records and their queue, the
// computed-style cache, the style and value hooks, the committed text table,
// the shared text pool with the turn's pins, and the current epoch. Their
// owner defines them.
struct CoreStoreParts;

// The demand graph: items, the change queue, the turn's evaluations and
// notices. Its owner defines it.
struct DemandGraph;

// One entry of the name directory, keyed by the name's 64-bit hash.
using NameEntry = std::array<std::uint64_t, 3>;

struct CoreState {
  bool busy = false;
  DemandState demand;
  CoreJournal journal;
  JournalBudget journal_budget;
  std::shared_ptr<PlanState> plan_state = std::make_shared<PlanState>();
  std::shared_ptr<PlanRows> plan_rows = std::make_shared<PlanRows>();
  TurnBuffers turn_buffers;
  LayoutSeam seam;
  TurnRecord turn_record;
  std::vector<std::uint64_t> committed_changes;
  // The published tree state and child lists, copied for a turn and
  // installed on commit.
  SceneDelta scene;
  ChildLists lists;
  // What committed turns changed since publication last took it.
  SceneChangeSet scene_changes;
  CoreLayout layout;
  // Handed on after a committed turn.
  std::vector<std::uint64_t> outputs;
  std::vector<std::uint64_t> carried;
  // One past the journal position of the last turn that closed with a
  // failure status.
  std::uint64_t last_failed_entry = 0;
  NodeSlotTable node_slots;
  std::vector<std::array<HandlePair, 64>> handle_pairs;
  TurnSlotTable turn_slots;
  std::shared_ptr<CoreStoreParts> store;
  // The identity a recorded splice batch must carry to be committed here.
  std::uint64_t store_identity = 0;
  Directory<NameEntry> names;
  std::shared_ptr<DemandGraph> graph;
  // The session's host record, reached by downcast.
  std::shared_ptr<Typed> host_context;
  std::unique_ptr<CoreTransaction> transaction;
};

// The enclosing call context of a nested turn, as two words; a first word of
// zero means the turn is not nested.
struct EnclosingContext {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};

inline constexpr std::uint8_t kNoTrap = 255;

// A node's pending restyle as the context keeps it: none, nothing yet, light
// changes of the four inset lengths only (their bits in `pending_light`), or
// a full restyle.
inline constexpr std::uint8_t kNoPendingChange = 255;
inline constexpr std::uint8_t kPendingNothing = 0;
inline constexpr std::uint8_t kPendingLight = 1;
inline constexpr std::uint8_t kPendingFull = 2;

// The plan's own handling of style literals the core parser refuses and of
// native view properties. Its owner (the style model) defines it.
class StyleLiteralExtension;

struct CoreCallContext {
  CoreState& core;
  EnclosingContext enclosing;
  std::uint64_t carried_word = 0;
  std::uint32_t carried_small = 255;
  // The first trap code written wins; a handler that finds it set returns at
  // once.
  std::uint8_t trap = kNoTrap;
  // The node the body works on and its pending restyle: a style write to it
  // while a change is pending only combines into the pending change.
  CoreId current_node = {};
  std::uint8_t pending_change = kNoPendingChange;
  std::uint8_t pending_light = 0;
  // None: refused literals stay refused and native properties are 29.
  StyleLiteralExtension* extension = nullptr;

  bool trapped() const { return trap != kNoTrap; }
  void set_trap(CoreStatus status) {
    if (trap == kNoTrap) trap = static_cast<std::uint8_t>(status);
  }
};

}  // namespace telso
