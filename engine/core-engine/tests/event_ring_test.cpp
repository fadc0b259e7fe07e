/*
 * Tests the bounded event queue (order, refusal when full, the latest input time) and the kind and
 * wake tests of the events it carries.
 */
#include "engine/core-engine/event_ring.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

SessionEvent press(std::uint32_t node, std::optional<double> at = std::nullopt) {
  SessionEvent e;
  e.input.payload = input::Press{node};
  e.input_time = at;
  return e;
}

TEST(EventRing, KeepsPushOrderAndRefusesTheSeventeenth) {
  EventRing ring;
  for (std::uint32_t i = 0; i < EventRing::kCapacity; ++i) {
    EXPECT_EQ(ring.push(press(i)), SessionStatus::Queued);
  }
  // A refused push must leave the queue untouched: the size stays at capacity and the pops below
  // give 0 upwards without 99.
  EXPECT_EQ(ring.push(press(99)), SessionStatus::QueueFull);
  EXPECT_EQ(ring.size(), EventRing::kCapacity);
  for (std::uint32_t i = 0; i < EventRing::kCapacity; ++i) {
    auto e = ring.pop();
    ASSERT_TRUE(e);
    EXPECT_EQ(std::get<input::Press>(e->input.payload).node, i);
  }
  EXPECT_FALSE(ring.pop());
}

TEST(EventRing, LatestReadingOfQueuedEvents) {
  EventRing ring;
  EXPECT_FALSE(ring.latest_reading());
  (void)ring.push(press(1, 5.0));
  (void)ring.push(press(2));
  (void)ring.push(press(3, 3.0));
  // The readings are 5, none and 3, so the answer is the largest one, not the last queued, and an
  // event without a time is passed over.
  EXPECT_EQ(ring.latest_reading(), 5.0);
}

TEST(SessionInput, KindIsTheVariantIndex) {
  SessionInput in{input::Submit{}};
  EXPECT_EQ(in.kind(), SessionInput::Kind::Submit);
  SessionInput aimed{
      input::Targeted{std::make_unique<SessionInput>(SessionInput{input::Press{4}}), 7, 1}};
  // The wrapper reports its own kind, not that of the press inside it.
  EXPECT_EQ(aimed.kind(), SessionInput::Kind::Targeted);
  SessionEvent wake;
  EXPECT_FALSE(wake.is_wake());
  // Setting a reply identity is enough to turn a default event into a wake.
  wake.wake.reply_identity = 3;
  EXPECT_TRUE(wake.is_wake());
}

}  // namespace
}  // namespace telso
