#include "engine/core/slot_store.h"

#include <gtest/gtest.h>

#include <string>

namespace telso {
namespace {

TEST(SlotStore, StaleIdentitiesAreRefused) {
  SlotStore<std::string> store;
  ASSERT_EQ(store.occupy({130, 4}, "live"), CoreStatus::Success);  // page 2; pages 0 and 1 absent
  ASSERT_EQ(store.occupy({131, 1}, "doomed"), CoreStatus::Success);
  ASSERT_TRUE(store.vacate({131, 1}).ok());

  struct Case {
    CoreId id;
    CoreStatus want;
  };
  const Case cases[] = {
      {{130, 4}, CoreStatus::Success},
      {{192, 4}, CoreStatus::StaleSlot},  // page number equals the page count
      {{5, 4}, CoreStatus::StaleSlot},    // page pointer absent
      {{131, 1}, CoreStatus::StaleSlot},  // slot vacant
      {{130, 5}, CoreStatus::StaleSlot},  // generation one too high
      {{130, 3}, CoreStatus::StaleSlot},  // generation one too low
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store.check(c.id), c.want) << c.id.index << "/" << c.id.generation;
  }
  EXPECT_EQ(store.page_count(), 3u);
  ASSERT_NE(store.find({130, 4}), nullptr);
  EXPECT_EQ(*store.find({130, 4}), "live");
}

TEST(SlotStore, IndicesStopBelow65536) {
  SlotStore<int> store;
  EXPECT_EQ(store.occupy({65535, 1}, 1), CoreStatus::Success);
  EXPECT_EQ(store.occupy({65536, 1}, 1), CoreStatus::AllocationRefused);
  auto gone = store.vacate({65535, 2});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), CoreStatus::StaleSlot);
}

}  // namespace
}  // namespace telso
