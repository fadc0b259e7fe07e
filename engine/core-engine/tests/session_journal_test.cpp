/*
 * Covers filing entries in a session journal and trimming it together with its refusals and, when
 * one is passed, the core's journal. Filing numbers entries on from the base and may raise the
 * mark; trimming keeps the newest entry. The counts that point into the core's journal have to be
 * moved along with what is drained from it.
 */
#include "engine/core-engine/session_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace telso {
namespace {

TEST(SessionJournal, OnlyAcceptedAndRefusedCommitsRaiseTheMark) {
  SessionJournal j;
  j.base = 40;
  j.settled = true;
  record_journal_entry(j, "/", {kJournalOpenKind, nullptr, "/", nullptr}, SessionStatus::Accepted,
                       {}, 7, 1);
  EXPECT_EQ(j.entries.back().sequence, 40u);
  EXPECT_EQ(j.mark, 7u);
  EXPECT_FALSE(j.settled);

  // Set again by hand because the accepted entry cleared it; the idle one must leave it alone, and
  // its 99 must not reach the mark.
  j.settled = true;
  record_journal_entry(j, "/", {1, nullptr, "", nullptr}, SessionStatus::Idle, {}, 99, 2);
  EXPECT_EQ(j.mark, 7u);
  EXPECT_TRUE(j.settled);

  record_journal_entry(j, "/", {1, nullptr, "", nullptr}, SessionStatus::CommitRefused, {}, 3, 3);
  EXPECT_EQ(j.mark, 7u);  // never lowered
  EXPECT_FALSE(j.settled);
  record_journal_entry(j, "/", {1, nullptr, "", nullptr}, SessionStatus::Accepted, {}, std::nullopt,
                       4);
  EXPECT_EQ(j.mark, 7u);
  // All four calls filed an entry, the idle one included, so the numbers run from 40 to 43.
  EXPECT_EQ(j.entries.back().sequence, 43u);
}

// A journal whose entries are numbered from `base`, with a refusal record
// filed under each.
SessionJournal journal_of(std::uint64_t base, std::size_t count) {
  SessionJournal j;
  j.base = base;
  for (std::size_t i = 0; i < count; ++i) {
    // The URL carries the index, which lets a test tell which entry survived.
    record_journal_entry(j, "/" + std::to_string(i), {1, nullptr, "", nullptr},
                         SessionStatus::Accepted, {}, std::nullopt, 0);
    j.refusals.push_back({base + i, std::string("refused")});
  }
  return j;
}

TEST(TrimSessionJournal, KeepsTheNewestEntryAndItsRefusals) {
  struct Case {
    std::uint64_t base;
    std::size_t count;
    std::uint64_t base_after;
  };
  // With entries present the new base is base + count - 1, as in 10 + 5 - 1 = 14. An empty journal
  // keeps its base.
  const Case cases[] = {{0, 0, 0}, {7, 0, 7}, {0, 1, 0}, {10, 5, 14}, {3, 2, 4}};
  for (const Case& c : cases) {
    SessionJournal j = journal_of(c.base, c.count);
    const std::uint64_t end = j.end();
    trim_session_journal(j, nullptr);
    EXPECT_EQ(j.base, c.base_after) << c.base << "+" << c.count;
    EXPECT_EQ(j.end(), end);
    EXPECT_EQ(j.entries.size(), c.count == 0 ? 0u : 1u);
    // Each entry came with one refusal, and those numbered below the new base go with their
    // entries.
    EXPECT_EQ(j.refusals.size(), c.count == 0 ? 0u : 1u);
    if (c.count != 0) {
      EXPECT_EQ(j.entries[0].sequence, c.base_after);
      EXPECT_EQ(j.entries[0].url, "/" + std::to_string(c.count - 1));
      EXPECT_EQ(j.refusals[0].sequence, c.base_after);
    }
  }
}

TEST(TrimSessionJournal, RefusalsOfLaterEntriesStay) {
  SessionJournal j = journal_of(10, 5);
  // 15 is the journal's end, where no entry exists yet. The trim drops only what lies below the
  // new base of 14, so refusals 14 and 15 stay.
  j.refusals.push_back({15, std::monostate{}});
  trim_session_journal(j, nullptr);
  ASSERT_EQ(j.refusals.size(), 2u);
  EXPECT_EQ(j.refusals[1].sequence, 15u);
}

TEST(TrimSessionJournal, StorageShrinksOnlyPastFourTimesItsFloor) {
  // One kept entry is below the floor of 4, so the limit is 4 * 4 = 16. A capacity of 16 stays and
  // 17 falls to 4.
  for (const std::size_t capacity : {16u, 17u}) {
    SessionJournal j = journal_of(0, 1);
    j.entries.reserve(capacity);
    trim_session_journal(j, nullptr);
    EXPECT_EQ(j.entries.capacity(), capacity == 16 ? 16u : 4u) << capacity;
  }
}

// Sequences equal the original indexes, so what is left after a drain reads as a list of the
// positions that survived.
CoreJournal core_of(std::size_t count) {
  CoreJournal core;
  for (std::size_t i = 0; i < count; ++i)
    core.entries.push_back({TurnScope{}, i, CoreStatus::Success});
  return core;
}

TEST(TrimSessionJournal, DrainsCommittedCoreEntriesKeepingTheKeptOne) {
  // A kept value of 0 means that no entry is kept, which is why positions are stored one higher.
  struct Case {
    std::size_t entries;
    std::uint64_t committed;
    std::uint64_t kept;  // index + 1
    std::vector<std::uint64_t> left;
    std::uint64_t committed_after;
    std::uint64_t kept_after;
  };
  // In the first case entries 0 to 3 are committed and index 2 is kept, so 0, 1 and 3 go; the kept
  // one still counts as committed, hence 1. In the third, index 5 lies past the four drained and
  // becomes index 1, stored as 2. In the fourth, three of five commits are drained and 2 carry
  // over.
  const Case cases[] = {
      {6, 4, 3, {2, 4, 5}, 1, 1},                           // the kept entry moves to the front
      {6, 4, 0, {4, 5}, 0, 0},    {6, 4, 6, {4, 5}, 0, 2},  // kept past the committed ones
      {3, 5, 0, {}, 2, 0},                                  // more committed than present
      {0, 0, 0, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SessionJournal j = journal_of(0, 1);
    j.core_committed = c.committed;
    j.core_kept = c.kept;
    CoreJournal core = core_of(c.entries);
    trim_session_journal(j, &core);
    std::vector<std::uint64_t> left;
    for (const auto& e : core.entries) left.push_back(e.sequence);
    EXPECT_EQ(left, c.left) << c.entries << "/" << c.committed << "/" << c.kept;
    EXPECT_EQ(j.core_committed, c.committed_after);
    EXPECT_EQ(j.core_kept, c.kept_after);
  }
}

TEST(DrainCoreJournalDeathTest, MoreDoneThanPresentStops) {
  CoreJournal core = core_of(2);
  // The trim above copes with a count beyond the journal's size, but the drain it rests on does
  // not: 3 of 2 stops the process.
  EXPECT_DEATH(drain_core_journal(core, 3, std::nullopt), "a done count within the core journal");
}

}  // namespace
}  // namespace telso
