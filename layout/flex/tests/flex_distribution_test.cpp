#include "layout/flex/flex_distribution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace telso::flex {
namespace {

TEST(ContentOffset, DistributesFreeSpaceByKind) {
  struct Row {
    Distribution kind;
    bool reversed;
    std::int64_t index, count, free_space, expected;
  };
  const Row rows[] = {
      {Distribution::Start, false, 1, 3, 30, 0},
      {Distribution::End, false, 1, 3, 30, 30},
      {Distribution::Center, false, 0, 3, 31, 15},
      {Distribution::Center, true, 0, 3, 31, 16},
      {Distribution::Center, false, 0, 1, -11, -5},  // truncated toward zero
      // Space-between over 3 items of 10: 0, 5, 10.
      {Distribution::SpaceBetween, false, 0, 3, 10, 0},
      {Distribution::SpaceBetween, false, 1, 3, 10, 5},
      {Distribution::SpaceBetween, false, 2, 3, 10, 10},
      {Distribution::SpaceBetween, false, 0, 1, 10, 0},   // one item: start
      {Distribution::SpaceBetween, false, 1, 3, -10, 0},  // negative: start
      // Space-around: 10 over 2 → 2 + round(10·b/2): 2, 7.
      {Distribution::SpaceAround, false, 0, 2, 10, 2},
      {Distribution::SpaceAround, false, 1, 2, 10, 7},
      {Distribution::SpaceAround, false, 0, 2, -10, 0},
      {Distribution::SpaceAround, true, 0, 2, -10, -10},
      // Space-evenly: 9 over 2 → 3 + round(9·b/3): 3, 6.
      {Distribution::SpaceEvenly, false, 0, 2, 9, 3},
      {Distribution::SpaceEvenly, false, 1, 2, 9, 6},
      {Distribution::SpaceEvenly, true, 1, 2, -4, -4},
      {Distribution::End, false, 0, 2, -10, -10},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(content_offset(r.kind, r.reversed, r.index, r.count, r.free_space), r.expected)
        << static_cast<int>(r.kind) << " " << r.index << "/" << r.count << " of " << r.free_space;
  }
}

TEST(ContentOffset, CodesMapToKinds) {
  EXPECT_EQ(justify_distribution(3, false), Distribution::Start);
  EXPECT_EQ(justify_distribution(3, true), Distribution::End);
  EXPECT_EQ(justify_distribution(4, true), Distribution::Start);
  EXPECT_EQ(justify_distribution(1, true), Distribution::Start);
  EXPECT_EQ(justify_distribution(2, true), Distribution::End);
  EXPECT_EQ(align_content_distribution(2, true), Distribution::End);
  EXPECT_EQ(align_content_distribution(11, false), Distribution::End);
  EXPECT_EQ(align_content_distribution(10, false), Distribution::Start);
}

TEST(SharePoint, SharesAddUpToTheFreeSpace) {
  // Ten units over three lines: 3, 4, 3.
  std::vector<std::int64_t> shares;
  for (int i = 0; i < 3; ++i) shares.push_back(share_point(10, i + 1, 3) - share_point(10, i, 3));
  EXPECT_EQ(shares, (std::vector<std::int64_t>{3, 4, 3}));
  EXPECT_EQ(share_point(10, 1, 2), 5);
  for (std::int64_t n = 1; n < 9; ++n) EXPECT_EQ(share_point(1001, n, n), 1001);
}

std::vector<FactorEntry> line_of(std::vector<std::int32_t> bases, float grow, float shrink) {
  std::vector<FactorEntry> line;
  double prefix = 0;
  for (std::int32_t b : bases) {
    FactorEntry e;
    e.base = e.target = b;
    e.grow = grow;
    e.shrink = shrink;
    prefix += factor_of(grow);
    e.prefix = prefix;
    line.push_back(e);
  }
  return line;
}

std::vector<std::int32_t> targets(const std::vector<FactorEntry>& line) {
  std::vector<std::int32_t> out;
  for (const FactorEntry& e : line) out.push_back(e.target);
  return out;
}

std::vector<std::int32_t> resolve(std::vector<FactorEntry> line, ResolutionMode mode,
                                  std::int64_t free_space) {
  LineResolution r;
  std::int64_t bases = 0;
  for (const FactorEntry& e : line) bases += e.base;
  r.start(mode, free_space, bases, line.size());
  r.run(line);
  return targets(line);
}

TEST(LineResolution, ResolvesLinesAsWorkedOut) {
  struct Row {
    const char* name;
    std::vector<FactorEntry> line;
    ResolutionMode mode;
    std::int64_t free_space;
    std::vector<std::int32_t> expected;
  };
  std::vector<Row> rows;
  // The walk from the last item: round(10/3) = 3, round(7/2) = 4, then 3.
  rows.push_back(
      {"ThreeEqualShareTen", line_of({0, 0, 0}, 1, 1), ResolutionMode::Grow, 10, {3, 4, 3}});
  rows.push_back({"ThreeEqualShareHundred",
                  line_of({0, 0, 0}, 1, 1),
                  ResolutionMode::Grow,
                  100,
                  {33, 34, 33}});
  rows.push_back(
      {"FastModeSharesTheSame", line_of({0, 0, 0}, 1, 1), ResolutionMode::Fast, 100, {33, 34, 33}});
  // Grow factors summing to 0.5 hand out trunc(0.5 × 100) = 50.
  rows.push_back(
      {"GrowSumBelowOne", line_of({0, 0}, 0.25f, 1), ResolutionMode::Grow, 100, {25, 25}});
  // Shrink by base × factor: 100 short over bases 100 and 300.
  rows.push_back(
      {"ShrinkScaledByBase", line_of({100, 300}, 0, 1), ResolutionMode::Shrink, 300, {75, 225}});
  // Exactly full: every item keeps its base.
  rows.push_back(
      {"ExactlyFullShrinks", line_of({40, 60}, 0, 1), ResolutionMode::Shrink, 100, {40, 60}});
  {
    // A base beyond the maximum is frozen at the maximum and takes no share.
    std::vector<FactorEntry> l = line_of({50, 0}, 1, 1);
    l[0].maximum = 30;
    rows.push_back({"BaseBeyondMaximumFrozen", l, ResolutionMode::Grow, 100, {30, 70}});
  }
  {
    // A maximum reached while growing freezes the item; the rest takes
    // what is left.
    std::vector<FactorEntry> l = line_of({0, 0}, 1, 1);
    l[0].maximum = 20;
    rows.push_back({"MaximumViolationRefreezes", l, ResolutionMode::Grow, 100, {20, 80}});
  }
  {
    // A minimum raised while shrinking.
    std::vector<FactorEntry> l = line_of({100, 100}, 0, 1);
    l[0].minimum = 90;
    rows.push_back({"MinimumViolationRefreezes", l, ResolutionMode::Shrink, 100, {90, 10}});
  }
  {
    // NaN and negative factors count 0; an infinite factor takes it all.
    std::vector<FactorEntry> l = line_of({0, 0, 0}, 1, 1);
    l[0].grow = std::nanf("");
    l[1].grow = -2;
    l[2].grow = std::numeric_limits<float>::infinity();
    rows.push_back({"NanNegativeAndInfiniteFactors", l, ResolutionMode::Grow, 100, {0, 0, 100}});
  }
  for (Row& r : rows) EXPECT_EQ(resolve(r.line, r.mode, r.free_space), r.expected) << r.name;
}

// Where the fast mode applies (no limits, grow sum at least 1), it gives the
// full loop's answer.
TEST(LineResolution, FastModeEqualsTheFullLoop) {
  std::mt19937 rng(41);
  for (int round = 0; round < 2000; ++round) {
    const int n = 1 + static_cast<int>(rng() % 7);
    std::vector<FactorEntry> line;
    double prefix = 0;
    std::int64_t bases = 0;
    for (int i = 0; i < n; ++i) {
      FactorEntry e;
      e.base = e.target = static_cast<std::int32_t>(rng() % 5000);
      e.grow = static_cast<float>(1 + rng() % 4) / (rng() % 2 ? 1.0f : 2.0f);
      e.shrink = 1;
      prefix += e.grow;
      e.prefix = prefix;
      bases += e.base;
      line.push_back(e);
    }
    if (prefix < 1) continue;  // a grow sum below 1 keeps a line off the fast mode
    const std::int64_t free_space = bases + static_cast<std::int64_t>(rng() % 20000);
    EXPECT_EQ(resolve(line, ResolutionMode::Fast, free_space),
              resolve(line, ResolutionMode::Grow, free_space))
        << "round " << round;
  }
}

// Stopping after any visit and going on gives the same targets.
TEST(LineResolution, StoppingBetweenVisitsChangesNothing) {
  std::vector<FactorEntry> line = line_of({10, 20, 30, 40}, 1, 1);
  line[1].maximum = 25;
  line[3].minimum = 70;
  const std::vector<std::int32_t> whole = resolve(line, ResolutionMode::Grow, 400);
  LineResolution r;
  r.start(ResolutionMode::Grow, 400, 0, line.size());
  std::vector<FactorEntry> stepped = line;
  int visits = 0;
  while (!r.visit(stepped)) {
    LineResolution copy = r;  // a run suspended and resumed
    r = copy;
    ++visits;
  }
  EXPECT_GT(visits, 8);
  EXPECT_EQ(targets(stepped), whole);
}

}  // namespace
}  // namespace telso::flex
