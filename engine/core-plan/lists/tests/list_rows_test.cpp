/*
 * Pushes keyed rows onto a ListGeometry, records measured extents for them by key and then starts
 * a new measure epoch, reading the geometry back after each stage. A pushed row takes the estimate
 * as its extent until a measurement replaces it. Pushes count the generation up and a new epoch
 * counts the epoch up; both steps are refused once their counter stands at its maximum.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core-plan/lists/list_rows.h"

namespace telso {
namespace {

ListGeometry empty_geometry(double estimate) {
  ListGeometry g;
  g.estimate = estimate;
  g.epoch = 1;
  return g;
}

TEST(ListRows, KeyedRowsAtBothEnds) {
  ListGeometry g = empty_geometry(32);
  ASSERT_TRUE(push_keyed_row(g, "b", TreeEnd::Back).ok());
  ASSERT_TRUE(push_keyed_row(g, "c", TreeEnd::Back).ok());
  ASSERT_TRUE(push_keyed_row(g, "a", TreeEnd::Front).ok());
  EXPECT_EQ(g.index_of("a"), 0u);
  EXPECT_EQ(g.index_of("c"), 2u);
  EXPECT_EQ(g.row(0).extent, 32);
  EXPECT_FALSE(g.row(0).measured);
  // "a" sits first but was pushed third, and a row carries the generation of its own push.
  EXPECT_EQ(g.row(0).generation, 3u);
  EXPECT_EQ(g.generation, 3u);
  EXPECT_EQ(g.content_extent(), 96);

  const auto duplicate = push_keyed_row(g, "b", TreeEnd::Front);
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error(), (ListIndexError{ListIndexError::Kind::DuplicateKey, "b"}));
  g.generation = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(push_keyed_row(g, "d", TreeEnd::Back).error().kind,
            ListIndexError::Kind::GenerationExhausted);
  EXPECT_EQ(g.row_count(), 3u);
}

TEST(ListRows, MeasuredExtentsAndEpochs) {
  ListGeometry g = empty_geometry(20);
  ASSERT_TRUE(push_keyed_row(g, "a", TreeEnd::Back).ok());
  ASSERT_TRUE(push_keyed_row(g, "b", TreeEnd::Back).ok());
  ASSERT_TRUE(record_row_extent(g, "a", 55).ok());
  EXPECT_EQ(g.row(0).extent, 55);
  EXPECT_EQ(g.row(0).measured, 1u);
  EXPECT_TRUE(record_row_extent(g, "zzz", 5).ok());  // unknown keys are ignored
  // Negative zero compares equal to zero, so it passes where -1.0 is refused; row 1 then adds
  // nothing and the total below is 55 + 0.
  EXPECT_TRUE(record_row_extent(g, "b", -0.0).ok());
  EXPECT_EQ(g.row(1).extent, 0);
  for (double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(record_row_extent(g, "a", bad).error().kind, ListIndexError::Kind::InvalidHeight);
  }
  EXPECT_EQ(g.content_extent(), 55);

  TrackedKeySet tracked;
  insert_tracked_key(tracked, "a");
  ASSERT_TRUE(start_measure_epoch(g, tracked).ok());
  EXPECT_EQ(g.epoch, 2u);
  EXPECT_TRUE(tracked.keys.empty());
  EXPECT_EQ(g.row(0).extent, 20);  // back to the estimate, measured in the old epoch
  EXPECT_EQ(g.row(0).measured, 1u);
  g.epoch = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(start_measure_epoch(g, tracked).error().kind, ListIndexError::Kind::GenerationExhausted);
}

}  // namespace
}  // namespace telso
