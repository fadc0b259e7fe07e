// The per-side setters of the plan's paint fields and the cache reset.
#include "engine/core-plan/paint/paint_record.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(PaintRecord, SettersFillTheirSlots) {
  PaintPlanFields fields;
  set_side_value(fields, 0xAABB, 2);
  EXPECT_EQ(fields.sides[2].set, 1u);
  EXPECT_EQ(fields.sides[2].value, 0xAABBu);
  EXPECT_EQ(fields.sides[1].set, 0u);
  set_side_pair(fields, -7, 3);
  EXPECT_EQ(fields.side_pairs[3], (std::array<std::int32_t, 2>{-7, -7}));
  set_triple_slot(fields, 9, 2);
  EXPECT_EQ(fields.slots, (std::array<std::int32_t, 3>{0, 0, 9}));

  // The stated size when set, else the 1/64-point size: 1.5 x 20 and 1.5 x 16.
  struct Case {
    float points;
    std::int32_t size;
    float radius;
  } cases[] = {{20.0f, 1024, 30.0f}, {0.0f, 1024, 24.0f}};
  for (const Case& c : cases) {
    TextRunFont font;
    font.size_points = c.points;
    font.size = c.size;
    set_corner_scaled(fields, {1.5f, 4.0f}, 1, font);
    EXPECT_EQ(fields.corner_pairs[1], (std::array<float, 2>{c.radius, c.radius}));
  }
}

TEST(PaintRecord, ResetStoresTheRangeAndClearsTheListOnce) {
  PaintPlanFields fields;
  fields.state = 0;
  fields.entries = {{{1, 2}, {3}}, {{}, {4}}};
  reset_paint_cache({5, 6}, fields);
  EXPECT_EQ(fields.code_range, (std::array<std::uint64_t, 2>{5, 6}));
  EXPECT_TRUE(fields.entries.empty());
  EXPECT_EQ(fields.state, 2u);
  // Already cleared: the range is stored, entries left as they are.
  fields.entries = {{{7}, {}}};
  reset_paint_cache({8, 9}, fields);
  EXPECT_EQ(fields.code_range, (std::array<std::uint64_t, 2>{8, 9}));
  EXPECT_EQ(fields.entries.size(), 1u);
}

TEST(PaintRecordDeathTest, AnIndexPastTheSlotsStops) {
  PaintPlanFields fields;
  EXPECT_DEATH(set_side_value(fields, 1, 4), "paint side index below 4");
  EXPECT_DEATH(set_corner_scaled(fields, {1, 1}, 4, TextRunFont{}), "paint corner index below 4");
  EXPECT_DEATH(set_side_pair(fields, 1, 4), "paint side pair index below 4");
  EXPECT_DEATH(set_triple_slot(fields, 1, 3), "paint slot index below 3");
}

}  // namespace
}  // namespace telso
