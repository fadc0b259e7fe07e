// DeltaLog: the undo side of a turn's demand state. Every change to the core
// is logged, before it is made, as an undo entry holding the prior value;
// a failed turn replays the entries backwards to its checkpoint.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core-layout/environment_metrics.h"
#include "engine/core/core_id.h"
#include "engine/core/layout_seam.h"
#include "engine/core/type_tag.h"

namespace telso {

// The first word of an undo entry. Kinds 0-2 are saved slot records (the
// kind is the slot's own); the others name what the replay restores.
enum class UndoKind : std::int64_t {
  SlotPageAllocated = -1,
  SlotRecord0 = 0,
  SlotRecord1 = 1,
  SlotRecord2 = 2,
  RootRecord = 3,          // the core's root record and one pair of log words
  NameDirectoryEntry = 4,  // three words under a 64-bit name hash
  DemandRecord = 5,        // pops the top demand record into a demand item
  LayoutRecordSaved = 6,   // pops the first-change list (and a saved copy)
  LayoutPageAllocated = 7,
  RootFont = 8,
  FontHookNote = 9,  // the two halves of the first word go to the font hook
  SafeAreaInsets = 10,
  EnvironmentBlock = 11,  // the entry owns a boxed copy of the metrics record
  EnvironmentViewport = 12,
  DependantsNote = 13,  // handed to the environment's dependants object
  StyleCacheSlot = 14,
  CoreWords = 15,  // five words of the core state and one pair of log words
  RecordPageAllocated = 16,
  RecordSaved = 17,  // a four-word record with its page-table value
  NodePageAllocated = 18,
  NodeRecordSaved = 19,
};

inline constexpr std::size_t kUndoPayloadWords = 9;

// Per node index: the node's primary pooled record and its style extras
// (their owner's objects, shared); a record without a primary handle is
// vacant.
struct HandlePair {
  std::uint32_t generation = 0;
  std::shared_ptr<const Typed> primary;
  std::shared_ptr<const Typed> extras;
  bool vacant() const { return !primary; }
};

struct UndoEntry {
  UndoKind kind = UndoKind::SlotRecord0;
  std::array<std::uint64_t, kUndoPayloadWords> payload = {};
  // Slot kinds: the slot index and the slot table's four counters.
  std::uint64_t slot_index = 0;
  std::array<std::uint32_t, 4> slot_counters = {};
  // EnvironmentBlock: the old metrics record the entry owns (none when
  // there was none).
  std::shared_ptr<const EnvironmentMetrics> metrics;
  // NodeRecordSaved: the node's handle pair as it was, holding its handles
  // (none: the node had no record).
  std::shared_ptr<const HandlePair> handle_pair;
};

// A saved demand item; the demand graph defines it.
struct DemandItem;

// One layout record changed for the first time in the turn.
struct FirstChange {
  CoreId node;
  std::uint32_t record_slot = 0;
  bool saved_copy = false;
};

// Saved layout records, kept in chunks of at most four.
inline constexpr std::size_t kSavedChunk = 4;

struct DeltaLog {
  std::vector<UndoEntry> undo;  // the length is the undo position
  std::vector<std::shared_ptr<const DemandItem>> demand_records;
  std::vector<FirstChange> first_changes;
  std::optional<std::vector<std::vector<SeamLayoutRecord>>> saved_chunks;
  // Pages of 64 two-word values beside the seam's layout records, the
  // four-word record table and the node table.
  std::array<std::vector<std::array<std::array<std::uint64_t, 2>, 64>>, 3> first_change_pages;
  std::array<std::uint64_t, 2> root_words = {};  // restored by RootRecord
  std::array<std::uint64_t, 2> core_words = {};  // restored by CoreWords
  // A record's first change in a turn is logged once per (turn_stamp, undo_base).
  std::uint64_t turn_stamp = 0;
  std::uint64_t undo_base = 0;

  std::uint64_t chunk_elements() const {
    if (!saved_chunks || saved_chunks->empty()) return 0;
    return kSavedChunk * (saved_chunks->size() - 1) + saved_chunks->back().size();
  }
};

}  // namespace telso
