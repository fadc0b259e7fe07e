/*
 * Makes changes to the core state reversible. Each writer appends an entry with the old value to
 * the core's delta log, and undo_to_checkpoint takes entries off the end and hands them to a
 * replay function chosen by kind. Small values are packed into the entry's 64-bit words, while
 * layout and demand records sit on side stacks in the log that are popped in step with their
 * entries. Layout records and handle pairs are saved once per stamp; the other writers save on
 * every call. A page's creation is logged before changes inside it, so replay restores the records
 * before it drops the page.
 */
#include "engine/core/journal/undo_log.h"

#include <bit>
#include <cstring>

#include "engine/core/demand/demand_graph.h"

namespace telso {
namespace {

// The page size for slots, layout records, handle pairs and stamps alike: index 130 is page 130 /
// 64 = 2, place 130 % 64 = 2.
constexpr std::size_t kPage = 64;
// Positions in first_change_pages, so that a layout record and a handle pair with the same index
// keep separate stamps.
constexpr std::size_t kLayoutPages = 0;
constexpr std::size_t kNodePages = 2;

// Joins two 32-bit halves into one word: pack(2, 5) is 0x0000000200000005, from which high_half
// gives 2 and low_half gives 5.
std::uint64_t pack(std::uint32_t high, std::uint32_t low) {
  return (std::uint64_t{high} << 32) | low;
}
std::uint32_t high_half(std::uint64_t w) {
  return static_cast<std::uint32_t>(w >> 32);
}
std::uint32_t low_half(std::uint64_t w) {
  return static_cast<std::uint32_t>(w);
}
// Floats travel as their bit patterns, not as converted numbers, so a restored value has exactly
// the bits it had before the change.
std::uint64_t pack_floats(float a, float b) {
  return pack(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b));
}
float high_float(std::uint64_t w) {
  return std::bit_cast<float>(high_half(w));
}
float low_float(std::uint64_t w) {
  return std::bit_cast<float>(low_half(w));
}

// Grows the log by doubling from a minimum of 4 entries: 0, 4, 8, 16. It has no failing path of
// its own and answers Success, which is why the writers discard the result.
CoreStatus append(DeltaLog& log, UndoEntry entry) {
  if (log.undo.size() == log.undo.capacity()) {
    log.undo.reserve(std::max<std::size_t>(4, log.undo.capacity() * 2));
  }
  log.undo.push_back(std::move(entry));
  return CoreStatus::Success;
}

// Words fill the payload from index 0 in the order given. The count is not checked, so a caller
// must pass no more words than the payload holds.
UndoEntry entry_of(UndoKind kind, std::initializer_list<std::uint64_t> words = {}) {
  UndoEntry e;
  e.kind = kind;
  std::size_t i = 0;
  for (std::uint64_t w : words) e.payload[i++] = w;
  return e;
}

// ---- Slot table ------------------------------------------------------------

void save_counters(const NodeSlotTable& t, UndoEntry& e) {
  // The four indices go into slot_counters and the three presence flags into bits 0, 1 and 2 of
  // word 4. With a free slot and a retired tail but no retired head, word 4 is 1 | 0 | 4 = 5.
  // Words 0 to 3 stay untouched because save_slot uses them in the same entry.
  e.slot_counters = {t.free.index, t.retired_head.index, t.retired_tail.index, t.cursor};
  e.payload[4] = std::uint64_t{t.free.present} | std::uint64_t{t.retired_head.present} << 1 |
                 std::uint64_t{t.retired_tail.present} << 2;
}

void restore_counters(NodeSlotTable& t, const UndoEntry& e) {
  t.free = {(e.payload[4] & 1) != 0, e.slot_counters[0]};
  t.retired_head = {(e.payload[4] & 2) != 0, e.slot_counters[1]};
  t.retired_tail = {(e.payload[4] & 4) != 0, e.slot_counters[2]};
  t.cursor = e.slot_counters[3];
}

// Fills words 0 to 3 and leaves word 4 to save_counters. saved_slot must read the halves back in
// this same arrangement: link over state, pending over generation.
void save_slot(const NodeSlot& s, UndoEntry& e) {
  e.payload[0] = pack(s.link, static_cast<std::uint32_t>(s.state));
  e.payload[1] = s.value;
  e.payload[2] = pack(s.pending, s.generation);
  e.payload[3] = s.pending_count;
}

NodeSlot saved_slot(const UndoEntry& e) {
  NodeSlot s;
  s.state = static_cast<NodeSlot::State>(low_half(e.payload[0]));
  s.link = high_half(e.payload[0]);
  s.value = e.payload[1];
  s.generation = low_half(e.payload[2]);
  s.pending = high_half(e.payload[2]);
  s.pending_count = static_cast<std::uint32_t>(e.payload[3]);
  return s;
}

// ---- First-change stamps ---------------------------------------------------

using StampPage = std::array<std::array<std::uint64_t, 2>, kPage>;

// Grows the stamp pages on demand; new pages start as zeros. Writers use this form because they
// are about to stamp the record.
std::array<std::uint64_t, 2>& stamp_of(DeltaLog& log, std::size_t table, std::uint32_t index) {
  auto& pages = log.first_change_pages[table];
  if (pages.size() <= index / kPage) pages.resize(index / kPage + 1, StampPage{});
  return pages[index / kPage][index % kPage];
}

// Looks a stamp up without making its page. Replay uses this form: an entry that restores a stamp
// implies that its page exists, so null is reported as OutOfBounds.
std::array<std::uint64_t, 2>* existing_stamp(DeltaLog& log, std::size_t table,
                                             std::uint32_t index) {
  auto& pages = log.first_change_pages[table];
  if (pages.size() <= index / kPage) return nullptr;
  return &pages[index / kPage][index % kPage];
}

// A record's first change in a turn is logged once per (turn stamp, undo base).
bool first_change(const DeltaLog& log, const std::array<std::uint64_t, 2>& stamp) {
  // A difference in either half counts, so a moved undo base makes the next change be saved again
  // even within the same turn.
  return stamp[0] != log.turn_stamp || stamp[1] != log.undo_base;
}

// ---- Replay of one entry ---------------------------------------------------

CoreStatus replay_slot_page(CoreState& core, const UndoEntry& e) {
  NodeSlotTable& t = core.node_slots;
  // The entry carries the index of the new page's first slot. One made when the table held 2 pages
  // has slot_index 128, so page 2 is dropped and 2 pages remain.
  const std::size_t page = e.slot_index / kPage;
  if (page >= t.pages.size()) return CoreStatus::OutOfBounds;
  // Pages are made in order, so the page made in the turn is the last one.
  t.pages.resize(page);
  restore_counters(t, e);
  return CoreStatus::Success;
}

CoreStatus replay_slot(CoreState& core, const UndoEntry& e) {
  NodeSlotTable& t = core.node_slots;
  const std::size_t page = e.slot_index / kPage;
  if (page >= t.pages.size()) return CoreStatus::OutOfBounds;
  // The whole slot is overwritten, and the table's counters go back with it, so the free and
  // retired lists agree with the slot's restored link and state.
  t.pages[page][e.slot_index % kPage] = saved_slot(e);
  restore_counters(t, e);
  return CoreStatus::Success;
}

CoreStatus replay_name(CoreState& core, const UndoEntry& e) {
  const std::uint64_t hash = e.payload[0];
  // Word 4 tells whether the name existed before the write. Zero means the write added it, so
  // undoing removes it; otherwise the three old words are put back.
  if (e.payload[4] == 0) {
    core.names.remove(hash);
  } else {
    core.names.insert(hash, NameEntry{e.payload[1], e.payload[2], e.payload[3]});
  }
  return CoreStatus::Success;
}

// The entry holds just the item's index; the old record is on top of demand_records. One record is
// popped per entry, so that stack must be filled in the same order as the log.
CoreStatus replay_demand(CoreState& core, DeltaLog& log, const UndoEntry& e) {
  if (log.demand_records.empty()) return CoreStatus::InvalidPlan;
  if (!core.graph || e.payload[0] >= core.graph->items.size()) return CoreStatus::OutOfBounds;
  core.graph->items[e.payload[0]] = *log.demand_records.back();
  log.demand_records.pop_back();
  return CoreStatus::Success;
}

CoreStatus replay_layout_record(CoreState& core, DeltaLog& log, const UndoEntry& e) {
  if (log.first_changes.empty()) return CoreStatus::InvalidPlan;
  const FirstChange change = log.first_changes.back();
  log.first_changes.pop_back();
  // A record that was not live when it was first changed has no copy, so it goes back to a default
  // one.
  SeamLayoutRecord restored;  // free unless a copy was kept
  if (change.saved_copy) {
    auto* chunks = log.saved_chunks ? &*log.saved_chunks : nullptr;
    // Taking the last record of a chunk leaves the chunk empty, and the next replay drops it here.
    // With a full chunk followed by a chunk of one, the first replay takes that one, and the
    // second drops the empty chunk and takes from the full one. The first chunk is kept even when
    // empty.
    if (chunks && chunks->size() > 1 && chunks->back().empty()) chunks->pop_back();
    if (!chunks || chunks->empty() || chunks->back().empty()) return CoreStatus::InvalidPlan;
    restored = std::move(chunks->back().back());
    chunks->back().pop_back();
  }
  // The record's page still exists at this point, because the entry for making the page lies
  // deeper in the log and is replayed later.
  SeamLayoutRecord* record = core.seam.record(change.record_slot);
  std::array<std::uint64_t, 2>* stamp = existing_stamp(log, kLayoutPages, change.record_slot);
  if (record == nullptr || stamp == nullptr) return CoreStatus::OutOfBounds;
  *record = std::move(restored);
  *stamp = {e.payload[0], e.payload[1]};
  return CoreStatus::Success;
}

CoreStatus replay_layout_page(CoreState& core, const UndoEntry& e) {
  const std::size_t page = e.payload[0] / kPage;
  auto& pages = core.seam.layout_records;
  if (page >= pages.size() || !pages[page]) return CoreStatus::OutOfBounds;
  // Layout pages are made singly and may leave gaps, so this one is released in place. Shrinking
  // the list, as the slot and handle pages do, could drop pages that lie after it.
  pages[page].reset();
  return CoreStatus::Success;
}

CoreStatus replay_environment(CoreState& core, const UndoEntry& e) {
  // These entries are only written while the seam has an environment.
  if (!core.seam.environment) return CoreStatus::InvalidPlan;
  EnvironmentRecord& env = *core.seam.environment;
  switch (e.kind) {
    case UndoKind::SafeAreaInsets:
      env.safe_area = {high_float(e.payload[0]), low_float(e.payload[0]), high_float(e.payload[1]),
                       low_float(e.payload[1])};
      break;
    case UndoKind::EnvironmentBlock:
      // An entry without metrics means that there was no block before the write, so the block is
      // cleared.
      env.block = e.metrics ? std::optional<EnvironmentMetrics>(*e.metrics) : std::nullopt;
      break;
    case UndoKind::EnvironmentViewport:
      if (env.tracks_viewport != 0)
        env.viewport = {high_float(e.payload[0]), low_float(e.payload[0])};
      break;
    default:  // DependantsNote
      // The note is spread over two words: two 32-bit halves in word 0 and two bytes in word 1,
      // the lower byte first.
      if (env.dependants) {
        env.dependants->restore_note(high_half(e.payload[0]), low_half(e.payload[0]),
                                     static_cast<std::uint8_t>(e.payload[1]),
                                     static_cast<std::uint8_t>(e.payload[1] >> 8));
      }
      break;
  }
  return CoreStatus::Success;
}

CoreStatus replay_node_page(CoreState& core, const UndoEntry& e) {
  const std::size_t page = e.payload[0] / kPage;
  if (page >= core.handle_pairs.size()) return CoreStatus::OutOfBounds;
  // Handle pages are made in order, like slot pages, so cutting the list back to this page's
  // number removes it.
  core.handle_pairs.resize(page);
  return CoreStatus::Success;
}

CoreStatus replay_node_record(CoreState& core, DeltaLog& log, const UndoEntry& e) {
  const std::uint32_t index = static_cast<std::uint32_t>(e.payload[0]);
  std::array<std::uint64_t, 2>* stamp = existing_stamp(log, kNodePages, index);
  if (index / kPage >= core.handle_pairs.size() || stamp == nullptr) return CoreStatus::OutOfBounds;
  // An entry without a kept pair stands for one that was vacant, and a default pair takes its
  // place. The old stamp then goes back from words 4 and 5, so that the next change is saved
  // again.
  core.handle_pairs[index / kPage][index % kPage] = e.handle_pair ? *e.handle_pair : HandlePair{};
  *stamp = {e.payload[4], e.payload[5]};
  return CoreStatus::Success;
}

// The replay functions set the state directly. Going through the writers would append new entries
// to the log that undo_to_checkpoint is emptying.
CoreStatus replay(CoreState& core, DeltaLog& log, const UndoEntry& e) {
  switch (e.kind) {
    case UndoKind::SlotPageAllocated:
      return replay_slot_page(core, e);
    case UndoKind::SlotRecord0:
    case UndoKind::SlotRecord1:
    case UndoKind::SlotRecord2:
      return replay_slot(core, e);
    case UndoKind::NameDirectoryEntry:
      return replay_name(core, e);
    case UndoKind::DemandRecord:
      return replay_demand(core, log, e);
    case UndoKind::LayoutRecordSaved:
      return replay_layout_record(core, log, e);
    case UndoKind::LayoutPageAllocated:
      return replay_layout_page(core, e);
    case UndoKind::RootFont:
      core.seam.root_font = {high_half(e.payload[0]), low_half(e.payload[0])};
      return CoreStatus::Success;
    case UndoKind::FontHookNote:
      if (core.seam.font_hook)
        core.seam.font_hook->restore_note(high_half(e.payload[0]), low_half(e.payload[0]));
      return CoreStatus::Success;
    case UndoKind::SafeAreaInsets:
    case UndoKind::EnvironmentBlock:
    case UndoKind::EnvironmentViewport:
    case UndoKind::DependantsNote:
      return replay_environment(core, e);
    case UndoKind::NodePageAllocated:
      return replay_node_page(core, e);
    case UndoKind::NodeRecordSaved:
      return replay_node_record(core, log, e);
    // The root record, the core words and the four-word records are the core
    // store's and live in its own journal; the style cache is not kept on this
    // seam. None of them is ever written here.
    case UndoKind::RootRecord:
    case UndoKind::StyleCacheSlot:
    case UndoKind::CoreWords:
    case UndoKind::RecordPageAllocated:
    case UndoKind::RecordSaved:
      return CoreStatus::InvalidPlan;
  }
  return CoreStatus::InvalidPlan;
}

}  // namespace

// A position is a former size of the log. With 5 entries and position 3, entries 4 and 3 are
// replayed and three remain; a position equal to the size does nothing, and a larger one traps
// before any change.
UndoResult undo_to_checkpoint(DeltaLog& log, std::uint64_t position, CoreState& core) {
  if (position > log.undo.size()) return {true, CoreStatus::OutOfBounds};
  while (log.undo.size() > position) {
    const CoreStatus s = replay(core, log, log.undo.back());
    if (!is_success(s)) return {true, s};
    // Removed after its replay succeeded, so an entry that fails is still on top of the log when
    // the trap is reported.
    log.undo.pop_back();
  }
  return {};
}

// ---- Writers ---------------------------------------------------------------

CoreStatus write_node_slot(CoreState& core, std::uint32_t index, const NodeSlot& slot) {
  if (index >= 65536) return CoreStatus::OutOfBounds;
  NodeSlotTable& t = core.node_slots;
  DeltaLog& log = core.demand.delta_log;
  // Makes every page up to the wanted one, each with its own entry. With one page present, index
  // 130 adds pages 1 and 2, logged with slot_index 64 and 128.
  while (t.pages.size() <= index / kPage) {
    UndoEntry page = entry_of(UndoKind::SlotPageAllocated);
    page.slot_index = t.pages.size() * kPage;
    save_counters(t, page);
    (void)append(log, std::move(page));
    t.pages.emplace_back();
  }
  NodeSlot& current = t.pages[index / kPage][index % kPage];
  UndoEntry saved = entry_of(UndoKind::SlotRecord0);
  saved.slot_index = index;
  save_slot(current, saved);
  // This writer does not change the counters but records them as they stand now. Replaying this
  // entry therefore undoes counter changes made after the write, not those a caller made before
  // it.
  save_counters(t, saved);
  (void)append(log, std::move(saved));
  current = slot;
  return CoreStatus::Success;
}

CoreStatus write_name(CoreState& core, std::uint64_t hash, std::optional<NameEntry> entry) {
  // The old words must be copied into the entry before the insert or remove below, which may
  // replace or drop what this pointer refers to.
  const NameEntry* before = core.names.find(hash);
  UndoEntry saved = entry_of(UndoKind::NameDirectoryEntry, {hash});
  if (before) {
    saved.payload[1] = (*before)[0];
    saved.payload[2] = (*before)[1];
    saved.payload[3] = (*before)[2];
    saved.payload[4] = 1;
  }
  (void)append(core.demand.delta_log, std::move(saved));
  if (entry) {
    core.names.insert(hash, *entry);
  } else {
    core.names.remove(hash);
  }
  return CoreStatus::Success;
}

CoreStatus write_layout_record(CoreState& core, std::uint32_t index,
                               const SeamLayoutRecord& record) {
  if (index >= 65536) return CoreStatus::OutOfBounds;
  DeltaLog& log = core.demand.delta_log;
  auto& pages = core.seam.layout_records;
  const std::size_t page = index / kPage;
  // Lengthens the list with empty places but makes just the one page needed, unlike the slot
  // table, where the pages in between are made too.
  if (pages.size() <= page) pages.resize(page + 1);
  if (!pages[page]) {
    (void)append(log, entry_of(UndoKind::LayoutPageAllocated, {index}));
    pages[page] = std::make_unique<SeamPage>();
  }
  SeamLayoutRecord& current = pages[page]->records[index % kPage];
  save_layout_record_change(log, index, current);
  current = record;
  return CoreStatus::Success;
}

void save_layout_record_change(DeltaLog& log, std::uint32_t index,
                               const SeamLayoutRecord& current) {
  // With turn stamp 7 and undo base 2, a record stamped {6, 2} is saved and restamped {7, 2}, and
  // a second change finds its stamp equal and returns. Replay puts {6, 2} back, so a change after
  // a roll-back is saved afresh.
  std::array<std::uint64_t, 2>& stamp = stamp_of(log, kLayoutPages, index);
  if (!first_change(log, stamp)) return;
  const bool keep = current.live();
  if (keep) {
    if (!log.saved_chunks) log.saved_chunks.emplace();
    auto& chunks = *log.saved_chunks;
    if (chunks.empty() || chunks.back().size() == kSavedChunk) chunks.emplace_back();
    chunks.back().push_back(current);
  }
  // This push and the entry below belong together: replay pops one first_changes item for each
  // LayoutRecordSaved entry. The flag tells it whether a copy has to be taken from the chunks as
  // well.
  log.first_changes.push_back({CoreId{index, current.generation}, index, keep});
  (void)append(log, entry_of(UndoKind::LayoutRecordSaved, {stamp[0], stamp[1]}));
  stamp = {log.turn_stamp, log.undo_base};
}

CoreStatus write_root_font(CoreState& core, std::array<std::uint32_t, 2> root_font) {
  const auto& f = core.seam.root_font;
  (void)append(core.demand.delta_log, entry_of(UndoKind::RootFont, {pack(f[0], f[1])}));
  core.seam.root_font = root_font;
  return CoreStatus::Success;
}

CoreStatus write_safe_area(CoreState& core, const std::array<float, 4>& insets) {
  // Checked before anything is logged, so a refused write leaves no entry behind, and
  // replay_environment can rely on an environment being there.
  if (!core.seam.environment) return CoreStatus::InvalidPlan;
  auto& s = core.seam.environment->safe_area;
  (void)append(core.demand.delta_log, entry_of(UndoKind::SafeAreaInsets,
                                               {pack_floats(s[0], s[1]), pack_floats(s[2], s[3])}));
  s = insets;
  return CoreStatus::Success;
}

CoreStatus write_environment_block(CoreState& core, std::optional<EnvironmentMetrics> block) {
  if (!core.seam.environment) return CoreStatus::InvalidPlan;
  auto& env = *core.seam.environment;
  UndoEntry saved = entry_of(UndoKind::EnvironmentBlock);
  // The old block is copied out of line and the entry holds a pointer to it; a null pointer
  // records that there was none.
  if (env.block) saved.metrics = std::make_shared<const EnvironmentMetrics>(*env.block);
  (void)append(core.demand.delta_log, std::move(saved));
  env.block = std::move(block);
  return CoreStatus::Success;
}

CoreStatus write_viewport(CoreState& core, const std::array<float, 2>& viewport) {
  if (!core.seam.environment) return CoreStatus::InvalidPlan;
  auto& v = core.seam.environment->viewport;
  (void)append(core.demand.delta_log,
               entry_of(UndoKind::EnvironmentViewport, {pack_floats(v[0], v[1])}));
  v = viewport;
  return CoreStatus::Success;
}

bool layout_record_changed_in_turn(const DeltaLog& log, std::uint32_t index) {
  const auto& pages = log.first_change_pages[kLayoutPages];
  // Asks without growing the stamp pages, which lets the log stay const. A record whose stamp page
  // was not made has not been changed.
  if (pages.size() <= index / kPage) return false;
  return !first_change(log, pages[index / kPage][index % kPage]);
}

support::Result<bool, CoreStatus> save_handle_pair_change(CoreState& core, std::uint32_t index) {
  if (index >= kIndexLimit) return support::Err{CoreStatus::OutOfBounds};
  DeltaLog& log = core.demand.delta_log;
  // The entry names the first index of the page to be made, and it is logged before the page
  // exists, so that replay can cut the list back to its present length.
  while (core.handle_pairs.size() <= index / kPage) {
    (void)append(log, entry_of(UndoKind::NodePageAllocated, {core.handle_pairs.size() * kPage}));
    core.handle_pairs.emplace_back();
  }
  const HandlePair& current = core.handle_pairs[index / kPage][index % kPage];
  std::array<std::uint64_t, 2>& stamp = stamp_of(log, kNodePages, index);
  if (!first_change(log, stamp)) return false;
  UndoEntry saved = entry_of(UndoKind::NodeRecordSaved, {index, current.generation});
  // The old stamp is kept before it is overwritten below; without it, a change after a roll-back
  // would look already saved and could not be undone.
  saved.payload[4] = stamp[0];
  saved.payload[5] = stamp[1];
  if (!current.vacant()) saved.handle_pair = std::make_shared<const HandlePair>(current);
  (void)append(log, std::move(saved));
  stamp = {log.turn_stamp, log.undo_base};
  return true;
}

CoreStatus write_handle_pair(CoreState& core, std::uint32_t index, HandlePair pair) {
  // Saving comes first, and an index out of range returns here with the pair unchanged. Whether it
  // was the first change does not matter to this writer.
  const auto saved = save_handle_pair_change(core, index);
  if (!saved.ok()) return saved.error();
  core.handle_pairs[index / kPage][index % kPage] = std::move(pair);
  return CoreStatus::Success;
}

}  // namespace telso
