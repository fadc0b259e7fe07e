/*
 * Fills a loader with pending work, closes it and checks that the slots all carry the same failure
 * and that the loader's books are empty. A second test checks that failing a slot twice stops the
 * process.
 */
#include "engine/core-engine/loader.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(Loader, ClosingFailsEveryPendingItemAndItsParts) {
  Loader loader;
  // Shared copies keep the slots readable after closing empties the pending map. One item with
  // three parts and one without make 1 + 3 + 1 = 5.
  std::vector<std::shared_ptr<CompletionSlot>> slots;
  PendingWork& first = loader.pending[4];
  slots.push_back(first.completion);
  for (int i = 0; i < 3; ++i) {
    first.parts.push_back(std::make_shared<CompletionSlot>());
    slots.push_back(first.parts.back());
  }
  slots.push_back(loader.pending[9].completion);
  loader.registered_parts.push_back(std::make_shared<int>(1));
  loader.issued = 2;

  close_loader(loader);
  EXPECT_TRUE(loader.closed);
  EXPECT_TRUE(loader.pending.empty());
  EXPECT_TRUE(loader.registered_parts.empty());
  EXPECT_EQ(loader.issued, 0u);
  ASSERT_EQ(slots.size(), 5u);
  for (const auto& slot : slots) {
    ASSERT_TRUE(slot->completed());
    EXPECT_EQ(slot->failure()->status, SessionStatus::Ended);
    EXPECT_EQ(slot->failure()->text, "loader closed: start a new loader before issuing work");
  }
}

TEST(LoaderDeathTest, ASlotIsCompletedOnce) {
  CompletionSlot slot;
  slot.fail({});
  EXPECT_DEATH(slot.fail({}), "completion slot not yet taken");
}

}  // namespace
}  // namespace telso
