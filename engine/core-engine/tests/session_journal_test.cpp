#include "engine/core-engine/session_journal.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(j.entries.back().sequence, 43u);
}

}  // namespace
}  // namespace telso
