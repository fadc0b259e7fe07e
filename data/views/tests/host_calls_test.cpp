/*
 * Runs the two host calls against one store slot, first while it is empty and then after a store
 * with a single meeting has been placed in it. Results come back as positional records, so the
 * checks read fields by index. The meeting starts at 795182400 s since 2001, the same instant as
 * at_noon.
 */
#include "data/views/host_calls.h"

#include <gtest/gtest.h>

#include "data/model/testing/meeting_fixtures.h"
#include "support/time_zone.h"

namespace sonvale {
namespace {

using telso::Value;

TEST(HostCalls, SnapshotAndDetailFromTheStoreInTheSlot) {
  support::ScopedZoneOverride zone{support::TimeZone::from_id("UTC").value()};
  StoreSlot slot;
  const std::vector<Value> at_noon = {Value::number(1773489600000.0)};  // 2026-03-14 12:00 UTC
  auto closed = load_snapshot(slot, at_noon);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), kStoreNotInitialized);
  // With no arguments at all the error is still the missing store, not a complaint about the
  // argument list.
  EXPECT_EQ(load_meeting_detail(slot, {}).error(), kStoreNotInitialized);

  {
    // The block ends the lock's lifetime before the slot is handed to the calls below.
    auto locked = slot.lock();
    ASSERT_TRUE(locked.ok());
    SonvaleStore store = SonvaleStore::create();
    store.meetings = {testing::meeting(testing::kIdA, "Standup", 795182400.0)};
    (*locked)->emplace(std::move(store));
  }
  auto snapshot = load_snapshot(slot, at_noon);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  ASSERT_EQ(snapshot->items().size(), 107u);
  // Exactly 12:00 already counts as afternoon.
  EXPECT_EQ(snapshot->items()[3].as_text(), "Good afternoon");
  EXPECT_EQ(snapshot->items()[4].as_text(), "Saturday, March 14");

  // A reference that is not text counts as empty: not found.
  auto by_prefix = load_meeting_detail(slot, std::vector<Value>{Value::text("a000")});
  auto not_text = load_meeting_detail(slot, std::vector<Value>{Value::number(7)});
  ASSERT_TRUE(by_prefix.ok());
  ASSERT_TRUE(not_text.ok());
  ASSERT_EQ(by_prefix->items().size(), 23u);
  EXPECT_TRUE(by_prefix->items()[1].as_bool());
  EXPECT_EQ(by_prefix->items()[2].as_text(), "Standup");
  EXPECT_FALSE(not_text->items()[1].as_bool());
}

}  // namespace
}  // namespace sonvale
