/*
 * Exercises a journal in both directions: forward, by pushing marks under a budget, and back, by
 * cutting a demand state to an earlier checkpoint. A mark either advances the sequence and adds an
 * entry or is refused with the journal unchanged. For a rollback, the checkpoint comes first, the
 * state then grows, and the same checkpoint brings the lengths and words back. Several lists that
 * end up empty also give up capacity above a limit. A death test covers the bound on journal
 * positions.
 */
#include "engine/core/journal/turn_journal.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(JournalMark, AdvancesBySequenceThreeAndAppendsAnOpenEntry) {
  CoreJournal journal;
  journal.sequence = 10;
  const JournalBudget budget{100, 100, 5, 100};
  ASSERT_EQ(push_journal_mark(journal, budget), 1u);
  EXPECT_EQ(journal.sequence, 13u);
  EXPECT_EQ(journal.reserved_end, 18u);  // 13 + reserve 5
  ASSERT_EQ(journal.entries.size(), 1u);
  EXPECT_EQ(journal.entries[0].scope.kind, 2u);
  EXPECT_EQ(journal.entries[0].sequence, 13u);
  EXPECT_EQ(journal.entries[0].status, CoreStatus::Success);
  EXPECT_GE(journal.entries.capacity(), 4u);
}

TEST(JournalMark, BudgetTable) {
  struct Case {
    const char* name;
    std::uint64_t sequence, marks, entries;
    // The first field caps both the mark count and the new sequence plus its reserve, the second
    // caps the entries, and the third is the reserve.
    JournalBudget budget;
    int accepted;  // marks accepted in a row before the first refusal
  };
  // "Room for two" steps from 0 to 3 to 6 and is refused at 9. The wrap rows would pass a plain
  // comparison, since UINT64_MAX - 1 + 3 wraps to 1 and UINT64_MAX - 10 + 3 + 100 wraps to 92, so
  // the sums must be checked for overflow.
  const Case cases[] = {
      // max_sequence = sequence + 3 + reserve: one mark, then refused.
      {"exact end", 7, 0, 0, {7 + 3 + 4, 100, 4, 0}, 1},
      {"one short", 7, 0, 0, {7 + 3 + 4 - 1, 100, 4, 0}, 0},
      {"room for two", 0, 0, 0, {6, 100, 0, 0}, 2},
      {"sequence wraps", UINT64_MAX - 1, 0, 0, {UINT64_MAX, 100, 0, 0}, 0},
      {"reserve wraps", UINT64_MAX - 10, 0, 0, {UINT64_MAX, 100, 100, 0}, 0},
      {"mark count at the maximum sequence", 0, 30, 0, {30, 100, 0, 0}, 0},
      {"entry count at its maximum", 0, 0, 2, {1000, 2, 0, 0}, 0},
      {"one entry left", 0, 0, 1, {1000, 2, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreJournal journal;
    journal.sequence = c.sequence;
    journal.marks = c.marks;
    journal.entries.resize(c.entries);
    // The loop below stops at 10, so a budget that wrongly keeps accepting fails the count instead
    // of hanging the test.
    int accepted = 0;
    while (accepted < 10 && push_journal_mark(journal, c.budget)) ++accepted;
    EXPECT_EQ(accepted, c.accepted);
    // A refusal changes nothing.
    const CoreJournal before = journal;
    EXPECT_FALSE(push_journal_mark(journal, c.budget));
    EXPECT_EQ(journal.sequence, before.sequence);
    EXPECT_EQ(journal.marks, before.marks);
    EXPECT_EQ(journal.entries.size(), before.entries.size());
    EXPECT_EQ(journal.reserved_end, before.reserved_end);
  }
}

DemandState grown_state(std::size_t n) {
  DemandState d;
  d.carried.resize(n);
  d.splice_batches.resize(n);
  d.records.resize(n);
  d.handles.resize(n);
  d.emitted.resize(n);
  d.touched.resize(n);
  d.delta_log.undo.resize(n);
  d.delta_log.demand_records.resize(n);
  d.delta_log.first_changes.resize(n);
  return d;
}

// The starting length of 10000 is above the largest limit, 8192, so the rollback has to shrink the
// eight lists in the table, each to exactly its own limit.
TEST(RollbackJournal, TrimsEmptyListsToTheirLimits) {
  DemandState d;
  const DemandCheckpoint empty = capture_demand_checkpoint(d);
  d = grown_state(10000);
  rollback_journal(d, empty);
  struct Row {
    const char* name;
    std::size_t size, capacity, limit;
  };
  const Row rows[] = {
      {"undo", d.delta_log.undo.size(), d.delta_log.undo.capacity(), 546},
      {"demand records", d.delta_log.demand_records.size(), d.delta_log.demand_records.capacity(),
       240},
      {"first changes", d.delta_log.first_changes.size(), d.delta_log.first_changes.capacity(),
       5461},
      {"touched", d.touched.size(), d.touched.capacity(), 8192},
      {"records", d.records.size(), d.records.capacity(), 2048},
      {"handles", d.handles.size(), d.handles.capacity(), 4096},
      {"emitted", d.emitted.size(), d.emitted.capacity(), 8192},
      {"splice batches", d.splice_batches.size(), d.splice_batches.capacity(), 1024},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(r.capacity, r.limit);
  }
  EXPECT_TRUE(d.carried.empty());
  EXPECT_GE(d.carried.capacity(), 10000u);  // carried is not trimmed
}

// The checkpoint comes from a separate state of length one, so the rollback cuts three elements to
// one. The undo list is then not empty and keeps its 5000 capacity, although that is above its
// limit of 546.
TEST(RollbackJournal, ListsBelowTheirLimitOrNotEmptyKeepTheirCapacity) {
  DemandState d = grown_state(3);
  const DemandCheckpoint at_one = [&] {
    DemandState one = grown_state(1);
    return capture_demand_checkpoint(one);
  }();
  d.delta_log.undo.reserve(5000);
  d.delta_log.undo_base = 9;
  rollback_journal(d, at_one);
  EXPECT_EQ(d.delta_log.undo.size(), 1u);
  EXPECT_GE(d.delta_log.undo.capacity(), 5000u);
  EXPECT_EQ(d.records.size(), 1u);
  EXPECT_EQ(d.delta_log.undo_base, at_one.saved_undo_base);
}

TEST(RollbackJournal, RestoresWordsAndCutsChunksAndTheLastBatch) {
  DemandState d;
  d.phase_permit = 4;
  d.aux = 7;
  d.splice_batches.resize(2);
  d.splice_batches[1].operations.resize(3);
  // Two chunks of four, the last cut to one, give 4 + 1 = 5 elements.
  d.delta_log.saved_chunks.emplace(2, std::vector<SeamLayoutRecord>(4));
  d.delta_log.saved_chunks->back().resize(1);  // five saved records
  d.delta_log.undo.resize(3);
  const DemandCheckpoint c = capture_demand_checkpoint(d);
  EXPECT_EQ(c.chunk_elements, 5u);
  EXPECT_EQ(c.last_batch_ops, 3u);
  EXPECT_EQ(c.undo_len, 3u);
  EXPECT_EQ(d.delta_log.undo_base, 3u);  // the only change the capture makes

  // Growth covers what a turn can extend: the last batch itself (3 to 9 operations), new batches
  // after it, the part-filled chunk and new chunks. Cutting whole batches or chunks alone would
  // leave the extra elements inside the last one kept.
  d.phase_permit = 0;
  d.aux = 0;
  d.splice_batches[1].operations.resize(9);
  d.splice_batches.resize(4);
  d.delta_log.saved_chunks->back().resize(4);
  d.delta_log.saved_chunks->resize(4, std::vector<SeamLayoutRecord>(4));
  rollback_journal(d, c);
  EXPECT_EQ(d.phase_permit, 4u);
  EXPECT_EQ(d.aux, 7u);
  EXPECT_EQ(d.splice_batches.size(), 2u);
  EXPECT_EQ(d.splice_batches[1].operations.size(), 3u);
  EXPECT_EQ(d.delta_log.chunk_elements(), 5u);
  EXPECT_EQ(d.delta_log.saved_chunks->size(), 2u);
  EXPECT_EQ(d.delta_log.undo_base, 0u);
}

// A position equal to the entry count is a valid end, one past the last entry; the next one, 4 for
// three entries, must abort.
TEST(TurnJournal, CheckedEndsStayWithinTheJournal) {
  CoreJournal journal;
  journal.entries.resize(3);
  EXPECT_EQ(journal_checked_end(journal, 0), 0u);
  EXPECT_EQ(journal_checked_end(journal, 3), 3u);
  EXPECT_DEATH((void)journal_checked_end(journal, 4), "a journal position within the journal");
}

}  // namespace
}  // namespace telso
