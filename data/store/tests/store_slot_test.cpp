/*
 * Opens a store inside a shared slot and reaches it through with_store, which takes the lock and
 * returns either the callback's result or an error. Cases cover an empty slot, a filled one, a
 * poisoned lock and automated runs; the fixture captures main-queue work so that publishing can be
 * counted.
 */
#include "data/store/store_slot.h"

#include <gtest/gtest.h>

#include "data/store/testing/store_fixtures.h"
#include "platform/main_queue.h"

namespace sonvale {
namespace {

using namespace sonvale::testing;

class StoreSlotTest : public StoreDirTest {
 protected:
  StoreSlotTest() { previous_ = platform::set_main_queue(&queue_); }
  ~StoreSlotTest() override { platform::set_main_queue(previous_); }

  platform::ManualMainQueue queue_;
  platform::MainQueue* previous_ = nullptr;
};

TEST_F(StoreSlotTest, OpeningLoadsOncePublishesAndLeavesAFilledSlot) {
  put("Meetings/folders.json", R"(["Product"])");
  ScopedEnv data("SONVALE_DATA_DIR", "  " + dir().string() + "  ");
  StoreHandles handles = new_store_handles();
  // An empty slot gives an error instead of running the callback.
  auto missing = with_store(*handles.slot, [](SonvaleStore& s) { return s.folders.size(); });
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "store not initialized");

  ASSERT_TRUE(open_store(*handles.slot, std::nullopt).ok());
  EXPECT_EQ(queue_.pending(), 2u);
  auto folders = with_store(*handles.slot, [](SonvaleStore& s) { return s.folders; });
  ASSERT_TRUE(folders.ok());
  EXPECT_EQ(*folders, (Names{"Product"}));
  EXPECT_EQ(with_store(*handles.slot, [](SonvaleStore& s) { return *s.data_dir; }).value(), dir());

  // A second opening keeps the store it finds.
  (void)with_store(*handles.slot, [](SonvaleStore& s) { return s.folders.emplace_back("Mine"); });
  // The count of 2 is "Product" from disk plus "Mine", which was never saved; loading again would
  // have given 1.
  ASSERT_TRUE(open_store(*handles.slot, std::nullopt).ok());
  EXPECT_EQ(with_store(*handles.slot, [](SonvaleStore& s) { return s.folders.size(); }).value(),
            2u);
}

TEST_F(StoreSlotTest, PoisonedLockIsReported) {
  StoreHandles handles = new_store_handles();
  // The temporary guard is released at the end of this statement, so the calls below can take the
  // lock and find it marked.
  handles.slot->lock()->mark_failed();
  auto opened = open_store(*handles.slot, std::nullopt);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "store lock poisoned");
  auto used = with_store(*handles.slot, [](SonvaleStore&) { return 0; });
  ASSERT_FALSE(used.ok());
  EXPECT_EQ(used.error(), "store lock poisoned");
}

TEST_F(StoreSlotTest, AutomationWithoutAHostFolderKeepsEverythingInMemory) {
  // The variable only has to be set: an empty value already means automation.
  ScopedEnv agent("TELSO_AGENT", "");
  StoreHandles handles = new_store_handles();
  ASSERT_TRUE(open_store(*handles.slot, std::nullopt).ok());
  EXPECT_EQ(queue_.pending(), 0u);  // automation never shows the HUD
  auto dir_of = with_store(*handles.slot, [](SonvaleStore& s) {
    s.save_all();
    return s.data_dir;
  });
  EXPECT_EQ(dir_of.value(), std::nullopt);

  StoreHandles hosted = new_store_handles();
  // The host's folder is not used directly; the data goes into a Sonvale folder inside it.
  ASSERT_TRUE(open_store(*hosted.slot, root_ / "Support").ok());
  EXPECT_EQ(with_store(*hosted.slot, [](SonvaleStore& s) { return *s.data_dir; }).value(),
            std::filesystem::path(root_ / "Support") / "Sonvale");
}

// Compares pointers, so equal handles mean one slot and one revision counter, not equal contents.
TEST(StoreHandles, TheProcessPairIsSharedAndPrivatePairsAreNot) {
  StoreHandles a = process_store_handles();
  StoreHandles b = process_store_handles();
  EXPECT_EQ(a.slot, b.slot);
  EXPECT_EQ(a.revision, b.revision);
  StoreHandles c = new_store_handles();
  EXPECT_NE(c.slot, a.slot);
  EXPECT_EQ(c.revision->load(), 0u);
}

}  // namespace
}  // namespace sonvale
