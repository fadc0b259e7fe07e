/*
 * Trims a hand-filled journal and reads back its sequences, base and capacity. The trim leaves the
 * newest entry, or nothing if there was nothing, and moves the base up by the number of entries
 * dropped. Storage is given back only once the capacity is well above what is kept.
 */
#include "engine/core-engine/journal_trim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace telso {
namespace {

std::vector<std::uint64_t> sequences(const SessionJournal& journal) {
  std::vector<std::uint64_t> out;
  for (const JournalEntry& entry : journal.entries) out.push_back(entry.sequence);
  return out;
}

TEST(JournalTrim, KeepsTheNewestEntryAndTheEndPosition) {
  struct Case {
    std::uint64_t base;
    std::uint64_t entries;
    std::vector<std::uint64_t> kept;
    std::uint64_t new_base;
  };
  const Case cases[] = {
      {0, 0, {}, 0},
      {3, 0, {}, 3},
      {10, 1, {10}, 10},
      {10, 5, {14}, 14},
  };
  for (const Case& c : cases) {
    Engine session;
    session.journal.base = c.base;
    for (std::uint64_t i = 0; i < c.entries; ++i) {
      JournalEntry entry;
      entry.sequence = c.base + i;
      session.journal.entries.push_back(entry);
    }
    trim_session_journal(session);
    EXPECT_EQ(sequences(session.journal), c.kept) << c.base << "+" << c.entries;
    EXPECT_EQ(session.journal.base, c.new_base);
    // Base plus size is the end position and must survive the trim: 10 + 5 before, 14 + 1 after,
    // both 15.
    EXPECT_EQ(session.journal.base + session.journal.entries.size(), c.base + c.entries);
  }
}

TEST(JournalTrim, StorageShrinksOnlyPastFourTimesWhatIsKept) {
  Engine session;
  session.journal.entries.resize(2);
  session.journal.entries.reserve(16);
  trim_session_journal(session);
  EXPECT_EQ(session.journal.entries.capacity(), 16u);  // 16 is not above 4 * 4

  session.journal.entries.resize(3);
  // One slot past the limit is enough to shrink, since 17 is above 16. The checks below bound the
  // new capacity instead of fixing it.
  session.journal.entries.reserve(17);
  trim_session_journal(session);
  EXPECT_EQ(session.journal.entries.size(), 1u);
  EXPECT_LT(session.journal.entries.capacity(), 17u);
  EXPECT_GE(session.journal.entries.capacity(), 4u);
}

}  // namespace
}  // namespace telso
