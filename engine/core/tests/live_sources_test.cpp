#include "engine/core/live_sources.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(LiveSources, KeysRegisterOnce) {
  LiveSourceRegistry reg(0x1234);
  EXPECT_EQ(live_source_insert(reg, ""), CoreStatus::Success);
  EXPECT_EQ(live_source_insert(reg, ""), CoreStatus::MalformedRecord);
  EXPECT_EQ(live_source_insert(reg, "feed/items"), CoreStatus::Success);
  ASSERT_NE(live_source_find(reg, "feed/items"), nullptr);
  EXPECT_EQ(live_source_find(reg, "feed/items")->count, 1u);

  live_source_find_mut(reg, "feed/items")->count += 2;
  EXPECT_EQ(live_source_find(reg, "feed/items")->count, 3u);

  live_source_remove(reg, "feed/items");  // whatever its count
  EXPECT_EQ(live_source_find(reg, "feed/items"), nullptr);
  live_source_remove(reg, "never there");
  EXPECT_NE(live_source_find(reg, ""), nullptr);
}

TEST(LiveSources, HashCoversLengthChunksAndSeed) {
  // The empty key hashes to the finalizer of the seed alone; mix(0) is 0.
  EXPECT_EQ(seeded_key_hash(0, ""), 0u);
  EXPECT_NE(seeded_key_hash(1, ""), seeded_key_hash(2, ""));
  // Zero padding of the last chunk is told apart by the length.
  EXPECT_NE(seeded_key_hash(5, "a"), seeded_key_hash(5, std::string_view("a\0", 2)));
  EXPECT_NE(seeded_key_hash(5, "12345678x"), seeded_key_hash(5, "12345678y"));
  EXPECT_EQ(seeded_key_hash(5, "12345678x"), seeded_key_hash(5, "12345678x"));
}

}  // namespace
}  // namespace telso
