/*
 * Opens a turn with a mark in the core journal, notes the lengths of the demand state's lists, and
 * later cuts the lists back to them. A checkpoint also carries the undo base, permit and aux in
 * force before it, so nested checkpoints have to be rolled back in the reverse order of their
 * capture. Nothing here replays undo entries: overwritten values must be restored from the log
 * before rollback_journal drops its entries.
 */
#include "engine/core/journal/turn_journal.h"

#include <new>

namespace telso {
namespace {

// The guard makes this shorten only: a list already below the length stays as it is, where a bare
// resize would fill it up with new elements.
template <typename T>
void truncate(std::vector<T>& list, std::uint64_t length) {
  if (list.size() > length) list.resize(static_cast<std::size_t>(length));
}

// An empty list that grew past its limit gives the memory back, keeping
// room for that many entries.
template <typename T>
void trim(std::vector<T>& list, std::size_t limit) {
  if (!list.empty() || list.capacity() <= limit) return;
  std::vector<T> fresh;
  fresh.reserve(limit);
  list.swap(fresh);
}

}  // namespace

std::optional<std::uint64_t> push_journal_mark(CoreJournal& journal, const JournalBudget& budget) {
  // With sequence 10 and a reserve of 5, the mark takes 13 and reserves up to 18, so max_sequence
  // must be at least 18.
  const std::uint64_t next = journal.sequence + 3;
  const std::uint64_t end = next + budget.reserve;
  const bool wrapped = next < journal.sequence || end < journal.sequence;
  if (wrapped || end > budget.max_sequence || journal.marks >= budget.max_sequence ||
      journal.entries.size() >= budget.max_entries) {
    return std::nullopt;
  }
  // Room is made before any field changes, so the push_back below does not have to reallocate.
  // Capacity goes 0, 4, 8, 16.
  if (journal.entries.size() == journal.entries.capacity()) {
    const std::size_t grown = std::max<std::size_t>(4, journal.entries.capacity() * 2);
    if (grown > journal.entries.max_size()) return std::nullopt;
    journal.entries.reserve(grown);
  }
  journal.reserved_end = end;
  journal.sequence = next;
  journal.marks += 1;
  journal.entries.push_back({TurnScope::unscoped(), next, CoreStatus::Success});
  return journal.marks;
}

DemandCheckpoint capture_demand_checkpoint(DemandState& demand) {
  DeltaLog& log = demand.delta_log;
  DemandCheckpoint c;
  c.saved_undo_base = log.undo_base;
  c.carried_len = demand.carried.size();
  c.batch_count = demand.splice_batches.size();
  // The last batch can gain operations after the checkpoint without the batch count changing, so
  // its length is kept as well.
  c.last_batch_ops =
      demand.splice_batches.empty() ? 0 : demand.splice_batches.back().operations.size();
  c.records_len = demand.records.size();
  c.handles_len = demand.handles.size();
  c.emitted_len = demand.emitted.size();
  c.touched_len = demand.touched.size();
  c.undo_len = log.undo.size();
  c.demand_records_len = log.demand_records.size();
  c.first_change_len = log.first_changes.size();
  c.chunk_elements = log.chunk_elements();
  c.phase_permit = demand.phase_permit;
  c.aux = demand.aux;
  // Comes after the old base was saved above; entries logged before this checkpoint now lie below
  // the base.
  log.undo_base = log.undo.size();
  return c;
}

void rollback_journal(DemandState& demand, const DemandCheckpoint& checkpoint) {
  DeltaLog& log = demand.delta_log;
  log.undo_base = checkpoint.saved_undo_base;
  demand.phase_permit = checkpoint.phase_permit;
  demand.aux = checkpoint.aux;

  truncate(demand.carried, checkpoint.carried_len);
  // Batches are cut first, so that back() is the batch that was last at capture. With 2 batches
  // and 3 operations noted, a list of 4 batches drops to 2 and the second is then cut to 3
  // operations.
  truncate(demand.splice_batches, checkpoint.batch_count);
  if (!demand.splice_batches.empty())
    truncate(demand.splice_batches.back().operations, checkpoint.last_batch_ops);
  truncate(demand.records, checkpoint.records_len);
  truncate(demand.handles, checkpoint.handles_len);
  truncate(demand.emitted, checkpoint.emitted_len);
  truncate(demand.touched, checkpoint.touched_len);
  truncate(log.undo, checkpoint.undo_len);
  truncate(log.demand_records, checkpoint.demand_records_len);
  truncate(log.first_changes, checkpoint.first_change_len);
  if (log.saved_chunks) {
    // Whole chunks of four are kept and the last one is cut.
    auto& chunks = *log.saved_chunks;
    const std::uint64_t keep = checkpoint.chunk_elements;
    if (keep == 0) {
      chunks.clear();
    } else {
      // For 6 elements, whole is 5 / 4 = 1: two chunks stay and the last is cut to 2. For 8, whole
      // is again 1 and the last keeps 4. Zero is handled apart because keep - 1 would wrap.
      const std::size_t whole = static_cast<std::size_t>((keep - 1) / kSavedChunk);
      truncate(chunks, whole + 1);
      if (chunks.size() == whole + 1) truncate(chunks.back(), keep - whole * kSavedChunk);
    }
  }

  // Trimming follows the truncation because it acts on empty lists alone.
  trim(log.undo, trim_limit::kUndo);
  trim(log.demand_records, trim_limit::kDemandRecords);
  trim(log.first_changes, trim_limit::kFirstChanges);
  trim(demand.touched, trim_limit::kTouched);
  trim(demand.records, trim_limit::kRecords);
  trim(demand.handles, trim_limit::kHandles);
  trim(demand.emitted, trim_limit::kEmitted);
  trim(demand.splice_batches, trim_limit::kSpliceBatches);
}

}  // namespace telso
