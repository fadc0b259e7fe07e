// CoreStoreParts: the core store's own node store (slot records and their
// allocator, node records, the text pool), the per-turn pending writes with
// their index and text pins, the children lists and their splice log, and
// the journal that undoes a failed turn; with the node writes that keep a
// turn reversible.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/computed_style.h"
#include "engine/core/core_id.h"
#include "engine/core/core_state.h"
#include "engine/core/core_status.h"
#include "engine/core/directory.h"
#include "engine/core/named_directory.h"
#include "engine/core/order_tree.h"
#include "engine/core/scene_delta/node_values.h"
#include "engine/core/shared_pool.h"
#include "engine/core/shared_text.h"
#include "engine/core/store/keyed_record.h"
#include "engine/core/style_declarations.h"
#include "engine/core/style_ir/node_style_write.h"
#include "engine/core/text_runs.h"
#include "plan/value.h"
#include "support/result.h"

namespace telso {

// Node texts live in the pool as shared byte runs.
using TextRef = PoolHandle<SharedText>;

// One slot per node index. State 2 vacant (never used), 3 live, 4 free (the
// first link is the next-present flag, the second the next index), 0 and 1
// retired (the first link is the next retired index, present in state 1; the
// second link and the fourth field hold the retire epoch).
struct StoreSlotRecord {
  enum State : std::uint32_t { kRetiredLast = 0, kRetired = 1, kVacant = 2, kLive = 3, kFree = 4 };
  std::uint32_t state = kVacant;
  std::uint32_t first_link = 0;
  std::uint32_t second_link = 0;
  std::uint32_t fourth = 0;
  std::uint32_t generation = 0;
  std::uint32_t inherited = 0;
  std::uint32_t serial = 0;
  std::uint32_t last = 0;
  std::uint64_t retire_epoch() const { return std::uint64_t{fourth} << 32 | second_link; }
  friend bool operator==(const StoreSlotRecord&, const StoreSlotRecord&) = default;
};

// The current epoch rises by one with every committed turn. A removed node's
// slot is retired with the epoch after the turn that removed it, in the
// order of removal, and is reused only once the epoch and every reader's
// epoch have reached it.
struct SlotAllocator {
  std::uint64_t epoch = 0;
  SlotLink free;
  SlotLink retired;
  SlotLink retired_tail;
  std::uint32_t next_fresh = 0;
  std::uint32_t reuse_counter = 0;
  std::uint32_t pending_scopes = 0;
  friend bool operator==(const SlotAllocator&, const SlotAllocator&) = default;
};

struct NodeLink {
  bool present = false;
  CoreId id;
  friend bool operator==(const NodeLink&, const NodeLink&) = default;
};

enum class NodeAttachment : std::uint8_t { None = 0, Attached = 1, Retired = 2 };

// What a node made from the plan records about its origin: the record's kind
// (above 5 for records that carry a number: 6 and up are list rows and
// native views), its length in words, whether it was made from a plan node,
// whether it is a native view (of `view_kind`) or a list row, and its number
// (the plan node's index, or the row template entry's identity).
struct NodeDirectoryRecord {
  std::uint32_t kind = 0;
  std::uint32_t length_words = 0;
  std::uint8_t plan_node = 0;
  std::uint8_t native = 0;
  std::uint8_t list_row = 0;
  std::uint32_t view_kind = 0;
  std::optional<std::uint32_t> number;
  friend bool operator==(const NodeDirectoryRecord&, const NodeDirectoryRecord&) = default;
};

struct NodeRecord {
  std::uint32_t generation = 0;
  std::uint32_t kind = 0;
  NodeAttachment attachment = NodeAttachment::None;
  CoreId parent;
  NodeLink first_child, last_child, previous, next;
  std::optional<TextRef> text;
  std::shared_ptr<const StyleDeclarationTable> style;
  // Its computed style, kept by the style layer; none reads as the default.
  std::shared_ptr<const ComputedStyle> computed;
  std::uint32_t value = 0;
  std::array<std::uint32_t, 2> extra = {0, 0};
  // What the cascade reads besides the declaration table: the node's own
  // style entries (sorted by key), its class entries and its three state
  // flag bytes.
  std::vector<NodeStyleEntry> style_entries;
  std::vector<std::uint32_t> classes;
  std::array<std::uint8_t, 3> style_flags = {0, 0, 0};
  // The font word the font hook's source gave the node.
  std::uint32_t font_word = 0;
  // None for a node the plan did not describe.
  std::optional<NodeDirectoryRecord> directory;
  // Its values by key, shared with the versions that hold them; none when it
  // has none.
  std::shared_ptr<const NodeValueList> values;
  // Its slot values, one per binding of the row template it was made from,
  // in template order; none when it has none.
  std::shared_ptr<const std::vector<Value>> slots;
};

// One entry of the per-turn list of pending node writes. Kind 2 element
// type (sub-kind, text or none), 8 node created, 9 text set, 11 removal;
// other kinds come from other parts and are appended as they are.
struct PendingWrite {
  std::uint8_t kind = 0;
  std::uint8_t sub_kind = 0;
  std::optional<TextRef> text;
  CoreId node;
  std::uint64_t payload = 0;  // the other parts' word (a role write: present flag and role)
};

inline constexpr std::uint8_t kWriteRole = 0;
inline constexpr std::uint8_t kWriteElementType = 2;
inline constexpr std::uint8_t kWriteCreated = 8;
inline constexpr std::uint8_t kWriteText = 9;
inline constexpr std::uint8_t kWriteRemoval = 11;

// Splices of a parent's children list, at weight positions.
struct SpliceRange {
  std::vector<CoreId> inserted;
  std::uint32_t start = 0;
  std::uint32_t removed = 0;
  friend bool operator==(const SpliceRange&, const SpliceRange&) = default;
};
struct SpliceDetached {
  CoreId child;
  std::uint32_t position = 0;
  friend bool operator==(const SpliceDetached&, const SpliceDetached&) = default;
};
struct SpliceMoved {
  std::uint32_t from = 0;
  std::uint32_t count = 0;
  std::uint32_t to = 0;
  friend bool operator==(const SpliceMoved&, const SpliceMoved&) = default;
};
using KeyedSplice = std::variant<SpliceRange, SpliceDetached, SpliceMoved>;

struct SpliceGroup {
  std::array<std::uint64_t, 4> stamp = {0, 0, 0, 0};
  std::vector<KeyedSplice> splices;
  CoreId parent;
};

// Journal entries, by the kind numbers the commit and undo steps read.
struct JournalKeyedSnapshot {  // 3
  Directory<OrderTree> child_lists;
  Directory<KeyedRecord> keyed_records;
  NamedDirectory named;
  std::uint64_t previous_mark = 0;
};
struct JournalNode {  // 6
  std::uint32_t index = 0;
  std::uint64_t previous_stamp = 0;
  std::optional<NodeRecord> copy;  // none when the node was not live
};
struct JournalNodePage {  // 7
  std::uint32_t index = 0;
};
struct JournalAllocator {  // 15
  SlotAllocator allocator;
  std::uint64_t previous_mark = 0;
};
struct JournalSlotPage {  // 16
  std::uint32_t index = 0;
};
struct JournalSlot {  // 17
  std::uint32_t index = 0;
  StoreSlotRecord previous;
  std::uint64_t previous_stamp = 0;
};
struct JournalInternedStyle {  // 14
  std::uint32_t slot = 0;
  // The style the slot held before, or none when the insertion appended it.
  std::optional<std::shared_ptr<const ComputedStyle>> evicted;
};
using StoreJournalEntry =
    std::variant<JournalKeyedSnapshot, JournalNode, JournalNodePage, JournalAllocator,
                 JournalSlotPage, JournalSlot, JournalInternedStyle>;
std::uint8_t journal_entry_kind(const StoreJournalEntry& entry);

struct TouchedNode {
  CoreId node;
  bool copied = false;
};

// A journal mark: what a failed turn rolls back to.
struct StoreMark {
  std::uint64_t stamp = 0;
  std::size_t entries = 0;
  std::size_t pending = 0;
  std::size_t pins = 0;
  std::size_t groups = 0;
  std::size_t touched = 0;
};

// The text a committed turn left a node that does not carry its own: the
// node's generation and its text (none when it has none).
struct StoreCommittedText {
  std::uint32_t generation = 0;
  std::optional<TextRef> text;
};

struct PendingIndexEntry {
  bool present = false;
  std::uint32_t generation = 0;
  std::uint64_t position = 0;
};

template <typename T>
using SlotPages = std::vector<std::unique_ptr<std::array<T, kSlotPageSize>>>;

struct StampedSlot {
  StoreSlotRecord record;
  std::uint64_t stamp = 0;
};
struct StampedNode {
  std::optional<NodeRecord> record;
  std::uint64_t stamp = 0;
};

// A node being torn down; its keyed children go first.
struct TeardownFrame {
  CoreId node;
  CoreId detached_from;
  bool detached = false;
  bool children_done = false;
};

// The state's small cache of computed styles, matched on the inputs of a
// new node's style: root or not, its style record, its kind and its
// parent's computed style. The entries hold their inputs, so no address is
// reused while an entry names it.
struct ComputedStyleCacheEntry {
  bool root = true;
  std::shared_ptr<const StyleDeclarationTable> style;
  std::uint32_t kind = 0;
  std::shared_ptr<const ComputedStyle> parent;
  std::shared_ptr<const ComputedStyle> computed;
};
// The computed styles the restyle walk interned last: a new style equal to
// one of them shares it.
struct InternedStyles {
  static constexpr std::size_t kCapacity = 8;
  std::vector<std::shared_ptr<const ComputedStyle>> entries;
  std::size_t last_hit = 0;
  std::size_t last_used = kCapacity - 1;  // the slot after it is replaced next
};

struct ComputedStyleCache {
  static constexpr std::size_t kCapacity = 8;
  std::vector<ComputedStyleCacheEntry> entries;
  std::size_t last_hit = 0;
  std::size_t next_slot = 0;  // replaced next once full
};

inline constexpr std::uint8_t kNoRunOutcome = 255;
inline constexpr std::uint8_t kOutcomeRestyle = 1;
inline constexpr std::uint8_t kOutcomeNamedStyle = 2;

struct CoreStoreParts {
  SlotPages<StampedSlot> slots;
  SlotAllocator allocator;
  std::uint64_t allocator_mark = 0;
  SlotPages<StampedNode> nodes;
  PoolRef<SharedText> texts = SharedPool<SharedText>::create();
  std::vector<TextRef> pins;
  std::vector<PendingWrite> pending;
  SlotPages<PendingIndexEntry> pending_index;
  SlotPages<std::optional<StoreCommittedText>> committed_texts;
  Directory<OrderTree> child_lists;
  Directory<KeyedRecord> keyed_records;
  // The names and text-content flags of nodes, by node index.
  NamedDirectory named;
  std::uint64_t keyed_snapshot_mark = 0;
  std::vector<SpliceGroup> splice_groups;
  std::vector<StoreJournalEntry> journal;
  std::vector<TouchedNode> touched;
  std::uint64_t current_mark = 1;
  std::uint64_t next_mark = 2;
  bool changed = false;
  // Contract handlers may change the store during a demand phase only under
  // this permit.
  bool mutation_permit = false;
  // Told of a node's new value before it is stored; none refuses value
  // writes with 27.
  std::function<CoreStatus(CoreId node, std::uint32_t value)> value_hook;
  // The host's value mapper: turns a row's number cell into the value its
  // slot-driving node stores (the flag is the host's; rows pass 1). None
  // leaves the value slot alone.
  std::function<std::uint32_t(std::uint32_t number, bool flag)> value_mapper;
  // The layout seam's operation that measures a text block's runs; none
  // gathers nothing and only marks the text changed.
  std::function<CoreStatus(CoreId block_root, std::vector<TextRun> runs)> text_runs_changed;
  bool text_changed = false;
  // The session's layout driver, told of mounts, moves, texts, kinds and
  // removals; none skips those calls.
  LayoutDriver* driver = nullptr;
  ComputedStyleCache computed_cache;
  InternedStyles interned_styles;
  // The row value run in progress: the node its values go to and the outcome
  // the sink leaves for it (255 while no run is in progress; 1 restyle the
  // node's subtree, 2 apply its named style).
  CoreId current_node;
  std::uint8_t run_outcome = kNoRunOutcome;
  // Applies a node's named style, given the row node synced before it at its
  // level when there is one; none does nothing.
  std::function<CoreStatus(CoreId node, std::optional<CoreId> previous)> named_style;
  // The epochs readers of published versions hold, with their counts: a
  // retired slot waits until every reader has moved past its retire epoch.
  std::map<std::uint64_t, std::uint32_t> reader_epochs;
  // Teardown runs over its own stack, so nesting depth costs no call depth.
  std::vector<TeardownFrame> teardown;
  bool tearing_down = false;
};

// ---- Marks and undo --------------------------------------------------------

// Opens a journal mark: records first changed after it are journalled again.
StoreMark store_mark(CoreStoreParts& store);
// Undoes every journal entry after `mark`, newest first, and drops the
// pending writes, pins, splice groups and touched nodes of the mark.
void store_roll_back(CoreStoreParts& store, const StoreMark& mark);
// Ends a committed turn: the texts of its create and set-text writes of
// nodes still live become their committed texts, the committed texts of
// nodes it removed are dropped, and its pending writes, pending index, text
// pins, splice groups, touched nodes and journal entries are emptied (no
// later turn rolls back past its own mark).
void store_end_committed_turn(CoreStoreParts& store);

// ---- Reads -----------------------------------------------------------------

const StoreSlotRecord* slot_record(const CoreStoreParts& store, std::uint32_t index);
// The node record of a live node of that generation.
const NodeRecord* live_node(const CoreStoreParts& store, CoreId node);
// The node's children list, if it has one.
const OrderTree* child_list(const CoreStoreParts& store, CoreId node);
// Its children in order; none for a node without a children list.
inline OrderTreeIterator node_children_iterator(const CoreStoreParts& store, CoreId node) {
  const OrderTree* list = child_list(store, node);
  return OrderTreeIterator(list != nullptr ? *list : OrderTree{});
}
// The text a node shows now: its own, that of its latest pending create or
// set-text write, or the committed one; none when a removal is pending.
std::optional<TextRef> current_text(const CoreStoreParts& store, CoreId node);
bool pool_texts_equal(const TextRef& a, const TextRef& b);
std::string_view text_of(const TextRef& text);
inline bool pooled_str_eq(const TextRef& pooled, std::string_view text) {
  return text_of(pooled) == text;
}

// ---- Node writes (context operations answer and keep a sticky status) ------

support::Result<CoreId, CoreStatus> create_core_node(CoreCallContext& ctx, std::string_view text);
CoreStatus switch_node_kind(CoreCallContext& ctx, CoreId node, std::uint32_t from, std::uint32_t to,
                            bool forward);
CoreStatus set_node_value(CoreCallContext& ctx, CoreId node, std::uint32_t value);
CoreStatus set_element_type(CoreCallContext& ctx, CoreId node, std::uint8_t sub_kind,
                            std::string_view text);
CoreStatus set_element_type_plain(CoreCallContext& ctx, CoreId node, std::uint8_t sub_kind);
CoreStatus write_node_text(CoreCallContext& ctx, CoreId node, std::string_view text);

CoreStatus apply_node_text(CoreStoreParts& store, CoreId node, const TextRef& text);
support::Result<TextRef, CoreStatus> intern_node_text(CoreStoreParts& store, std::string_view text);
CoreStatus push_resolved_value(CoreStoreParts& store, PendingWrite write);
CoreStatus set_pending_index(CoreStoreParts& store, CoreId node, std::uint64_t position);
CoreStatus journal_node_once(CoreStoreParts& store, CoreId node);
support::Result<NodeRecord*, CoreStatus> journal_node_for_write(CoreStoreParts& store, CoreId node);
CoreStatus journal_allocator(CoreStoreParts& store);
CoreStatus write_slot_record(CoreStoreParts& store, std::uint32_t index,
                             const StoreSlotRecord& record);
CoreStatus push_keyed_snapshot(CoreStoreParts& store);

// ---- Slot epochs -------------------------------------------------------------

// Retires the slot of a removed node, journalled: its generation rises by
// one (a slot whose generation is exhausted is never used again) and it
// joins the tail of the retired queue with the epoch after the current one.
CoreStatus retire_node_slot(CoreStoreParts& store, CoreId node);
// Ends the current epoch (the commit of a turn), journalled with the turn.
CoreStatus advance_store_epoch(CoreStoreParts& store);
// A reader of the published tree holds the current epoch until it lets go:
// no slot retired at or after that epoch is reused meanwhile.
std::uint64_t hold_store_epoch(CoreStoreParts& store);
void release_store_epoch(CoreStoreParts& store, std::uint64_t epoch);
// The epoch up to which retired slots may be reused.
std::uint64_t reusable_epoch(const CoreStoreParts& store);

// ---- Mount, move, removal and the splice log -------------------------------

struct NodeSpec {
  bool present = false;
  CoreId id;
};

support::Result<CoreId, CoreStatus> create_mounted_node(
    CoreCallContext& ctx, std::string_view text, NodeSpec parent, std::uint32_t kind,
    std::uint32_t extra_a, std::uint32_t extra_b,
    std::shared_ptr<const StyleDeclarationTable> style, NodeSpec anchor);
CoreStatus move_node_before(CoreStoreParts& store, CoreId child, CoreId parent, NodeSpec anchor);
CoreStatus remove_node_state(CoreStoreParts& store, CoreId node, NodeSpec detached_from);
CoreStatus push_child_splice(CoreStoreParts& store, CoreId parent, KeyedSplice splice);
CoreStatus push_move_splices(CoreStoreParts& store, CoreId parent, KeyedSplice first,
                             KeyedSplice second);

// ---- Text runs ---------------------------------------------------------------

// Gathers the text block around `node` (or around `anchor`, when it names a
// live text node) and hands its runs to the seam.
CoreStatus refresh_text_runs(CoreStoreParts& store, CoreId node, NodeSpec anchor);
// Appends the runs of the text leaves under `node`, in document order.
CoreStatus collect_text_runs(const CoreStoreParts& store, CoreId node,
                             std::uint32_t root_block_word, std::vector<TextRun>& runs);

// ---- Keyed children ---------------------------------------------------------

const KeyedRecord* keyed_record(const CoreStoreParts& store, CoreId parent);

CoreStatus keyed_apply_batch(CoreCallContext& ctx, KeyedBatch batch);
CoreStatus keyed_validate_batch(CoreCallContext& ctx, CoreId parent, const KeyedBatch& batch);
CoreStatus keyed_apply_ops(CoreCallContext& ctx, CoreId parent, std::vector<KeyedOp> ops);
// The new rows replace the children, matched by the text of the key column.
CoreStatus keyed_replace_rows(CoreCallContext& ctx, CoreId parent,
                              std::vector<std::vector<RowCell>> rows);
CoreStatus destroy_node_subtree(CoreCallContext& ctx, CoreId node, NodeSpec detached_from);
CoreStatus apply_row_slots(CoreCallContext& ctx, CoreId child, const std::vector<RowCell>& cells);

// ---- Text attributes ------------------------------------------------------

// Attribute 2 the node's text, 3 its role, 6 its element type (the
// attribute's second byte is the sub-kind); any other attribute is 22.
CoreStatus set_text_attribute(std::uint16_t attribute, CoreCallContext& ctx, CoreId node,
                              std::string_view text);

}  // namespace telso
