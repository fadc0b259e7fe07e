/*
 * Checks how a SyncRow becomes seven stored cells and how row_key_matches compares them with a
 * later row. It answers 1 for the same entry, 2 for another key text or a list of the wrong shape,
 * and 0 when the key text agrees but another field differs. Building empties the row it is given,
 * so tests make a fresh row for the comparison.
 */
#include "engine/core-plan/keyed_entry.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

// The two extra texts use different Value constructors, and the default numbers differ so that
// swapped cells would show.
SyncRow row(std::string key, std::optional<std::string> first, std::optional<std::string> second,
            std::uint32_t first_number = 1, std::uint32_t second_number = 2) {
  SyncRow r;
  r.key = std::move(key);
  if (first) r.first_extra_key = Value::text(*first);
  if (second) r.second_extra_key = Value::shared_text(*second);
  r.first_number = first_number;
  r.second_number = second_number;
  return r;
}

TEST(KeyedEntry, BuildingTakesTheTextsAndCrossesThePresenceCells) {
  SyncRow r = row("k", std::nullopt, "second");
  const auto cells = new_keyed_entry(r);
  ASSERT_EQ(cells.size(), 7u);
  EXPECT_EQ(cells[0].text, "k");
  EXPECT_EQ(cells[1].text, "");
  EXPECT_TRUE(cells[2].flag);  // the second text is present
  EXPECT_EQ(cells[3].text, "second");
  EXPECT_FALSE(cells[4].flag);  // the first is not
  // The numbers are stored crossed as well: the second number comes before the first.
  EXPECT_EQ(cells[5].number, 2u);
  EXPECT_EQ(cells[6].number, 1u);
  // The texts were moved out of the row, so it must not be used as a key afterwards.
  EXPECT_TRUE(r.key.empty());
  EXPECT_FALSE(r.second_extra_key);
}

TEST(KeyedEntry, Matching) {
  SyncRow source = row("k", "a", std::nullopt);
  const auto stored = new_keyed_entry(source);
  struct Case {
    const char* what;
    SyncRow candidate;
    std::uint8_t expected;
  };
  // In the last case both second texts read as empty; only the presence cell tells an absent text
  // from an empty one.
  const Case cases[] = {
      {"itself", row("k", "a", std::nullopt), 1},
      {"another key text", row("j", "a", std::nullopt), 2},
      {"another first number", row("k", "a", std::nullopt, 9, 2), 0},
      {"another second number", row("k", "a", std::nullopt, 1, 9), 0},
      {"another first text", row("k", "b", std::nullopt), 0},
      {"a second text present but empty", row("k", "a", ""), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(row_key_matches(stored, c.candidate), c.expected) << c.what;
  }
  // Both optional texts absent still matches itself.
  SyncRow bare = row("x", std::nullopt, std::nullopt);
  const auto bare_cells = new_keyed_entry(bare);
  EXPECT_EQ(row_key_matches(bare_cells, row("x", std::nullopt, std::nullopt)), 1);
}

TEST(KeyedEntry, AStoredKeyOfAnotherShapeNeverMatches) {
  SyncRow source = row("k", "a", "b");
  auto stored = new_keyed_entry(source);
  const SyncRow same = row("k", "a", "b");
  auto six = stored;
  six.pop_back();
  EXPECT_EQ(row_key_matches(six, same), 2);
  auto wrong_kind = stored;
  wrong_kind[1].kind = RowCell::Kind::Number;
  EXPECT_EQ(row_key_matches(wrong_kind, same), 2);
  // The untouched original still matches, so the refusals above come from the edits alone.
  EXPECT_EQ(row_key_matches(stored, same), 1);
}

}  // namespace
}  // namespace telso
