/*
 * Checks support_level twice: against chosen keys, then by counting levels over the whole 16-bit
 * key range, so that a key added, dropped or moved to another level changes a total.
 */
#include "engine/core-plan/property_support.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(PropertySupport, LevelsOfKnownKeys) {
  const std::pair<std::uint16_t, std::uint8_t> cases[] = {
      {0, 255}, {1, 255},   {2, 255},     {3, 255}, {4, 1},    {13, 2},  {94, 3},
      {331, 0}, {332, 255}, {65535, 255}, {9, 0},   {18, 255}, {174, 0}, {175, 0},
      {176, 0}, {143, 255}, {319, 1},     {327, 3}, {296, 2},
  };
  for (auto [key, level] : cases) EXPECT_EQ(support_level(key), level) << key;
}

TEST(PropertySupport, TableHoldsTwoHundredEightySevenKeys) {
  int levels[4] = {0, 0, 0, 0};
  int unsupported = 0;
  // The counter is 32 bits wide because a 16-bit one would wrap from 65535 to 0 and never end the
  // loop.
  for (std::uint32_t key = 0; key <= 0xFFFF; ++key) {
    const std::uint8_t level = support_level(static_cast<std::uint16_t>(key));
    if (level == 255) {
      ++unsupported;
    } else {
      // Guards the array index below. The four totals add up as 196 + 62 + 10 + 19 = 287.
      ASSERT_LE(level, 3);
      ++levels[level];
    }
  }
  EXPECT_EQ(levels[0], 196);
  EXPECT_EQ(levels[1], 62);
  EXPECT_EQ(levels[2], 10);
  EXPECT_EQ(levels[3], 19);
  EXPECT_EQ(unsupported, 65536 - 287);
}

}  // namespace
}  // namespace telso
